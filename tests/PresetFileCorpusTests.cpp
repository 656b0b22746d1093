// Replays the crafted preset files of the fuzz corpus through listing, loading, reading the
// version and installing the defaults: none may hang, crash or load a tree that is not a
// plausible state, and a failed load leaves its output untouched.
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "PresetManager.h"
#include "TestEnvironment.h"

#include <cmath>

namespace
{
void expectConsistent (PluginProcessor& p, const juce::String& name)
{
    const auto value = [] (const ParameterHandle& h) { return static_cast<juce::AudioParameterFloat*> (h.parameter)->get(); };

    EXPECT_TRUE (value (p.speedHandle) >= -12.0f && value (p.speedHandle) <= 0.0f) << name;
    EXPECT_TRUE (value (p.pitchHandle) >= -12.0f && value (p.pitchHandle) <= 12.0f) << name;
    EXPECT_TRUE (value (p.stretchHandle) >= 0.5f && value (p.stretchHandle) <= 1.0f) << name;
    EXPECT_TRUE (p.chopModel.chopSmoothMs >= 1.0f && p.chopModel.chopSmoothMs <= 40.0f) << name;
    EXPECT_TRUE (std::isfinite (p.originalTempoModel.originalTempo.load())) << name;
}
} // namespace

TEST (PresetFileCorpus, EveryFileLoadsSafelyOrFailsCleanly)
{
    const juce::File corpus (MQD_PRESET_CORPUS_DIR);
    const auto files = corpus.findChildFiles (juce::File::findFiles, false, "*.mqdpreset");
    ASSERT_FALSE (files.isEmpty()) << corpus.getFullPathName();

    // The files in the writer's own format; every other file of the corpus must be refused.
    const juce::StringArray loadable { "default_preset", "user_preset", "longest_name", "single_line", "no_declaration",
                                       "name_at_written_limit", "long_exponents" };

    const auto root = testenv::homeFolder().getChildFile ("corpus-presets").getNonexistentSibling();
    PresetManager manager (root, PresetManager::getDefaultExtension());
    PluginProcessor processor;

    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        SCOPED_TRACE (name.toStdString());

        ASSERT_TRUE (file.copyFileTo (manager.getPresetFile ("Case", userPresetLocation)));
        ASSERT_TRUE (file.copyFileTo (manager.getPresetFile ("Case", defaultPresetLocation)));
        EXPECT_TRUE (manager.getPresetNames (userPresetLocation).contains ("Case"));

        juce::ValueTree out ("Untouched");
        const auto result = manager.loadPreset ("Case", out);
        const auto version = PresetManager::readPluginVersion (manager.getPresetFile ("Case", defaultPresetLocation));

        if (loadable.contains (name))
        {
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_TRUE (out.hasType ("PLUGINSTATE"));
            EXPECT_EQ (version, out["pluginVersion"].toString());

            processor.applyPresetState (out);
            expectConsistent (processor, name);

            // What loads also saves, and loads back.
            ASSERT_TRUE (manager.savePreset ("Copy", out, userPresetLocation).wasOk());
            juce::ValueTree again;
            EXPECT_TRUE (manager.loadPreset ("Copy", again).wasOk() && again.isEquivalentTo (out));
        }
        else
        {
            EXPECT_TRUE (result.getErrorMessage().startsWith ("XML parse error in: ")
                         || result.getErrorMessage().startsWith ("File does not contain a valid ValueTree: "))
                << result.getErrorMessage();
            EXPECT_TRUE (out.hasType ("Untouched"));
            EXPECT_EQ (out.getNumChildren(), 0);
        }

        manager.installDefaultPresets ({}, "corpus");
    }

    root.deleteRecursively();
}
