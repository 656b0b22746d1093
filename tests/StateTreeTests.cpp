// The state tree: its exact shape, the group apply rules and the value lists.
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "StateTree.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
// Reads the plain value in the parameter's own units (semitones or stretch factor), not the 0 to 1
// normalised value that getValue returns; the static_cast relies on each handle passed here
// holding a juce::AudioParameterFloat.
float plainValue (const ParameterHandle& handle)
{
    return static_cast<juce::AudioParameterFloat*> (handle.parameter)->get();
}

// The spin-down switch is read from its normalised value, so anything at or above 0.5 counts as
// on.
bool spinningDown (const PluginProcessor& p)
{
    return p.spindownHandle.parameter->getValue() >= 0.5f;
}

// A string that fails to parse gives an invalid ValueTree, not a null dereference, so a caller can
// assert isValid or hand the invalid tree to an applier and see it refused.
juce::ValueTree treeFromXml (const juce::String& xml)
{
    const auto element = juce::parseXML (xml);
    return element != nullptr ? juce::ValueTree::fromXml (*element) : juce::ValueTree();
}

// The whole tree becomes one header-less line, so a single string comparison checks element names,
// attribute order and number formatting together; createXml's result is dereferenced, so the tree
// passed in must be valid.
juce::String singleLine (const juce::ValueTree& tree)
{
    return tree.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Moves every model field away from its default so that both "kept" and "reset" are visible.
void setNonDefaultModel (PluginProcessor& p)
{
    p.reverbModel.useReverb = true;
    p.reverbModel.reverbType = 2;
    p.processingEffectsModel.disableGainReduction = true;
    p.processingEffectsModel.disableLimiter = true;
    p.keyModel.originalKey = 9;
    p.originalTempoModel.originalTempo = 96.0f;
    p.presetModel.isPresetDirty = true;
    p.presetModel.presetName = "Mine";
    p.playbackModeModel.playbackMode = 4;
    p.reverseModel.isReversed = true;
    p.chopModel.chopLengthId = 2;
    // 40 ms is the upper clamp bound for smoothing, and every value here differs from the
    // fresh-processor value in the expected tree below (for example reverbType 1 to 2,
    // originalTempo 120 to 96, chopLengthId 5 to 2).
    p.chopModel.chopSmoothMs = 40.0f;
    // A fresh processor writes spindownEngine 1, so 0 shows whether this group was kept or reset.
    p.spindownEngineModel.spindownEngine = 0;
}
} // namespace

// The text pins the writer's exact output: doubles keep a trailing ".0", bools are written as 0 or
// 1, and every sub-tree carries version 1.
TEST (StateTree, FreshProcessorTreeHasTheExactShape)
{
    PluginProcessor p;

    const juce::String expected =
        "<PLUGINSTATE version=\"1\">"
          "<ParameterState version=\"1\">"
            "<SpeedTree version=\"1\" speedSemitone=\"0.0\"/>"
            "<PitchTree version=\"1\" pitchSemitone=\"0.0\"/>"
            "<StretchTree version=\"1\" stretchFactor=\"1.0\"/>"
            "<SpindownTree version=\"1\" isSpinningDown=\"0\"/>"
          "</ParameterState>"
          "<InternalState version=\"1\">"
            "<ReverbTree version=\"1\" UseReverb=\"0\" ReverbType=\"1\"/>"
            "<ProcessingEffectsTree version=\"1\" disableGainReduction=\"0\" disableLimiter=\"0\"/>"
            "<KeyTree version=\"1\" originalKey=\"0\"/>"
            "<OriginalTempoTree version=\"1\" originalTempo=\"120.0\"/>"
            "<PresetTree version=\"1\" isPresetDirty=\"0\" presetName=\"Default Preset\"/>"
            "<PlaybackModeTree version=\"1\" playbackMode=\"1\"/>"
            "<ReverseTree version=\"1\" isReversed=\"0\"/>"
            "<ChopTree version=\"1\" chopLengthId=\"5\" chopSmoothMs=\"6.0\"/>"
            "<SpindownEngineTree version=\"1\" spindownEngine=\"1\"/>"
          "</InternalState>"
        "</PLUGINSTATE>";

    const auto tree = p.createStateTree();
    // Comparing the serialized form also fixes the child order that the index-based checks below
    // depend on.
    EXPECT_EQ (singleLine (tree), expected);

    // The in-memory types are the ones the text shows: double, bool, int, string.
    const auto internal = tree.getChildWithName (StateIds::internalState);
    EXPECT_TRUE (tree.getProperty (StateIds::version).isInt());
    // Index 0 of ParameterState is SpeedTree and index 3 is SpindownTree, following the order in
    // the expected text.
    EXPECT_TRUE (tree.getChildWithName (StateIds::parameterState).getChild (0).getProperty (StateIds::speedSemitone).isDouble());
    EXPECT_TRUE (tree.getChildWithName (StateIds::parameterState).getChild (3).getProperty (StateIds::isSpinningDown).isBool());
    // Index 0 of InternalState is ReverbTree, 3 is OriginalTempoTree and 4 is PresetTree;
    // reordering the builder's children would break these lookups.
    EXPECT_TRUE (internal.getChild (0).getProperty (StateIds::reverbType).isInt());
    EXPECT_TRUE (internal.getChild (3).getProperty (StateIds::originalTempo).isDouble());
    EXPECT_TRUE (internal.getChild (4).getProperty (StateIds::presetName).isString());
}

TEST (StateTree, BuildersWithoutAParameterFallBack)
{
    // A default-constructed handle makes each builder write its fallback, and these fallbacks
    // match what a fresh processor writes for the same four trees.
    const ParameterHandle none;
    EXPECT_EQ (singleLine (makeSpeedTree (none)), "<SpeedTree version=\"1\" speedSemitone=\"0.0\"/>");
    EXPECT_EQ (singleLine (makePitchTree (none)), "<PitchTree version=\"1\" pitchSemitone=\"0.0\"/>");
    EXPECT_EQ (singleLine (makeStretchTree (none)), "<StretchTree version=\"1\" stretchFactor=\"1.0\"/>");
    EXPECT_EQ (singleLine (makeSpindownTree (none)), "<SpindownTree version=\"1\" isSpinningDown=\"0\"/>");
}

TEST (StateTree, BuildAndApplyRoundTripsEveryGroup)
{
    PluginProcessor source;
    setNonDefaultModel (source);
    // The quotes, angle brackets and ampersand must be escaped by the XML writer and unescaped by
    // the reader to survive the trip.
    source.presetModel.presetName = "A \"quoted\" <name> & more";
    source.speedHandle.parameter->setValueNotifyingHost (0.25f);
    source.spindownHandle.parameter->setValueNotifyingHost (1.0f);

    // Through text, as the chunk and preset files carry it.
    const auto text = source.createStateTree().createXml()->toString();

    // The target is a fresh processor, so any group that failed to apply would still show defaults
    // and differ from the source's non-default values.
    PluginProcessor target;
    // Each half is looked up by name in its own parse of the text, mirroring how both halves of a
    // stored chunk are restored.
    applyParameterState (target, treeFromXml (text).getChildWithName (StateIds::parameterState));
    applyInternalState (target, treeFromXml (text).getChildWithName (StateIds::internalState));

    // Comparing the full text of both trees covers every attribute, including the two parameters
    // set on the source.
    EXPECT_EQ (singleLine (target.createStateTree()), singleLine (source.createStateTree()));
}

//==============================================================================
struct GroupCase
{
    // Also serves as the generated test name, so each name must be unique and made only of
    // letters, digits or underscores.
    const char* name;
    // An XML fragment spliced between the InternalState tags; an empty string yields an
    // InternalState with no children.
    const char* internalStateChildren;
    // Runs after the apply and holds all of the case's expectations.
    std::function<void (const PluginProcessor&)> check;
};

// GoogleTest prints the value after each case's name; the name is all it needs.
void PrintTo (const GroupCase& c, std::ostream* os)
{
    *os << c.name;
}

class InternalStateApply : public ::testing::TestWithParam<GroupCase> {};

TEST_P (InternalStateApply, AppliesTheGroupRules)
{
    PluginProcessor p;
    // Starting from non-default values lets a reset to defaults be told apart from a group that
    // was left alone.
    setNonDefaultModel (p);

    // The wrapper always carries version 1, so each case varies only the children and their own
    // version attributes.
    const auto tree = treeFromXml (juce::String ("<InternalState version=\"1\">") + GetParam().internalStateChildren + "</InternalState>");
    // Stops the case if the fragment is not well-formed XML, since the check would otherwise run
    // against an apply that did nothing.
    ASSERT_TRUE (tree.isValid());

    applyInternalState (p, tree);
    GetParam().check (p);
}

namespace
{
// Checks that the groups a case does not name keep their non-default values.
void expectUntouched (const PluginProcessor& p, std::initializer_list<const char*> except)
{
    // Labels are compared by text through juce::String, because two equal string literals need not
    // share an address.
    const auto skip = [&except] (const char* group)
    {
        for (auto* e : except)
            if (juce::String (e) == group)
                return true;

        return false;
    };

    // The labels are this helper's own short names, not element names; each branch expects exactly
    // what setNonDefaultModel wrote.
    if (! skip ("Reverb"))          { EXPECT_TRUE (p.reverbModel.useReverb); EXPECT_EQ (p.reverbModel.reverbType, 2); }
    if (! skip ("Effects"))         { EXPECT_TRUE (p.processingEffectsModel.disableGainReduction); EXPECT_TRUE (p.processingEffectsModel.disableLimiter); }
    if (! skip ("Key"))             { EXPECT_EQ (p.keyModel.originalKey, 9); }
    if (! skip ("Tempo"))           { EXPECT_EQ (p.originalTempoModel.originalTempo, 96.0f); }
    if (! skip ("Preset"))          { EXPECT_TRUE (p.presetModel.isPresetDirty); EXPECT_EQ (p.presetModel.presetName, "Mine"); }
    if (! skip ("Mode"))            { EXPECT_EQ (p.playbackModeModel.playbackMode, 4); }
    if (! skip ("Reverse"))         { EXPECT_TRUE (p.reverseModel.isReversed); }
    if (! skip ("Chop"))            { EXPECT_EQ (p.chopModel.chopLengthId, 2); EXPECT_EQ (p.chopModel.chopSmoothMs, 40.0f); }
    if (! skip ("Engine"))          { EXPECT_EQ (p.spindownEngineModel.spindownEngine, 0); }
}

// Checks the chop group's two fields and that no other group moved, which every chop case needs.
void expectChop (const PluginProcessor& p, int id, float ms)
{
    EXPECT_EQ (p.chopModel.chopLengthId, id);
    EXPECT_EQ (p.chopModel.chopSmoothMs, ms);
    expectUntouched (p, { "Chop" });
}
} // namespace

// The name generator gives each case its GroupCase name, so a failure shows as
// Cases/InternalStateApply.AppliesTheGroupRules/<name>.
INSTANTIATE_TEST_SUITE_P (
    Cases, InternalStateApply,
    ::testing::Values (
        GroupCase { "EmptyKeepsEverything", "", [] (const PluginProcessor& p) { expectUntouched (p, {}); } },
        GroupCase { "ReverbWithoutVersionResetsToDefaults", "<ReverbTree UseReverb=\"1\" ReverbType=\"2\"/>",
                    [] (const PluginProcessor& p) { EXPECT_FALSE (p.reverbModel.useReverb); EXPECT_EQ (p.reverbModel.reverbType, 1); expectUntouched (p, { "Reverb" }); } },
        GroupCase { "ReverbTypeWithoutUseReverbIsIgnored", "<ReverbTree version=\"1\" ReverbType=\"2\"/>",
                    [] (const PluginProcessor& p) { EXPECT_FALSE (p.reverbModel.useReverb); EXPECT_EQ (p.reverbModel.reverbType, 1); } },
        GroupCase { "ReverbIdsAreStoredAsRead", "<ReverbTree version=\"7\" UseReverb=\"1\" ReverbType=\"99\"/>",
                    [] (const PluginProcessor& p) { EXPECT_TRUE (p.reverbModel.useReverb); EXPECT_EQ (p.reverbModel.reverbType, 99); } },
        GroupCase { "EffectsFieldsAreIndependent", "<ProcessingEffectsTree version=\"1\" disableLimiter=\"1\"/>",
                    [] (const PluginProcessor& p) { EXPECT_FALSE (p.processingEffectsModel.disableGainReduction); EXPECT_TRUE (p.processingEffectsModel.disableLimiter); expectUntouched (p, { "Effects" }); } },
        GroupCase { "ChopLengthAloneTakesDefaultSmoothing", "<ChopTree version=\"1\" chopLengthId=\"7\"/>",
                    [] (const PluginProcessor& p) { expectChop (p, 7, 6.0f); } },
        GroupCase { "ChopSmoothingAloneIsRefused", "<ChopTree version=\"1\" chopSmoothMs=\"20\"/>",
                    [] (const PluginProcessor& p) { expectChop (p, 5, 6.0f); } },
        GroupCase { "ChopSmoothingClampsHigh", "<ChopTree version=\"1\" chopLengthId=\"3\" chopSmoothMs=\"100\"/>",
                    [] (const PluginProcessor& p) { expectChop (p, 3, 40.0f); } },
        GroupCase { "ChopSmoothingClampsLow", "<ChopTree version=\"1\" chopLengthId=\"3\" chopSmoothMs=\"0.2\"/>",
                    [] (const PluginProcessor& p) { expectChop (p, 3, 1.0f); } },
        GroupCase { "ChopSmoothingNaNTakesDefault", "<ChopTree version=\"1\" chopLengthId=\"3\" chopSmoothMs=\"nan\"/>",
                    [] (const PluginProcessor& p) { expectChop (p, 3, 6.0f); } },
        GroupCase { "ChopSmoothingInfTakesDefault", "<ChopTree version=\"1\" chopLengthId=\"3\" chopSmoothMs=\"-inf\"/>",
                    [] (const PluginProcessor& p) { expectChop (p, 3, 6.0f); } },
        GroupCase { "ChopSmoothingBeyondFloatTakesDefault", "<ChopTree version=\"1\" chopLengthId=\"3\" chopSmoothMs=\"1e300\"/>",
                    [] (const PluginProcessor& p) { expectChop (p, 3, 6.0f); } },
        GroupCase { "ChopIdThatIsNotANumberReadsZero", "<ChopTree version=\"1\" chopLengthId=\"abc\" chopSmoothMs=\"6\"/>",
                    [] (const PluginProcessor& p) { expectChop (p, 0, 6.0f); } },
        GroupCase { "TempoNaNKeepsTheGroupDefault", "<OriginalTempoTree version=\"1\" originalTempo=\"NaN\"/>",
                    [] (const PluginProcessor& p) { EXPECT_EQ (p.originalTempoModel.originalTempo, 120.0f); expectUntouched (p, { "Tempo" }); } },
        GroupCase { "TempoHugeKeepsTheGroupDefault", "<OriginalTempoTree version=\"1\" originalTempo=\"-1e39\"/>",
                    [] (const PluginProcessor& p) { EXPECT_EQ (p.originalTempoModel.originalTempo, 120.0f); } },
        GroupCase { "TempoIsRead", "<OriginalTempoTree version=\"1\" originalTempo=\"87.5\"/>",
                    [] (const PluginProcessor& p) { EXPECT_EQ (p.originalTempoModel.originalTempo, 87.5f); } },
        GroupCase { "ExponentsOfAnyLengthReadExactly",
                    "<OriginalTempoTree version=\"1\" originalTempo=\"2.5e-4294967295\"/>"
                    "<ChopTree version=\"1\" chopLengthId=\"0.3e0000000000000000000001\" chopSmoothMs=\"5e-4294967295\"/>"
                    "<ReverseTree version=\"1\" isReversed=\"1e-400\"/><PlaybackModeTree version=\"1\" playbackMode=\"0.4e1\"/>",
                    [] (const PluginProcessor& p)
                    {
                        // 2.5e-4294967295 underflows to 0.0, which is finite, so it is stored
                        // instead of keeping the 120 group default.
                        EXPECT_EQ (p.originalTempoModel.originalTempo, 0.0f);
                        // 0.4e1 scales to 4.0 and is stored as the integer 4.
                        EXPECT_EQ (p.playbackModeModel.playbackMode, 4);
                        // 1e-400 underflows to zero, which reads as false.
                        EXPECT_FALSE (p.reverseModel.isReversed);
                        // The exponent's many leading zeros still mean 1, so 0.3e1 gives 3.
                        EXPECT_EQ (p.chopModel.chopLengthId, 3);
                        // 5e-4294967295 reads as 0.0, which is finite and therefore clamped up to
                        // the 1 ms floor rather than replaced by the 6 ms default.
                        EXPECT_EQ (p.chopModel.chopSmoothMs, 1.0f);
                        expectUntouched (p, { "Tempo", "Chop", "Reverse", "Mode" });
                    } },
        GroupCase { "NumbersBeyondADoubleReadAsMalformed",
                    "<OriginalTempoTree version=\"1\" originalTempo=\"1e400\"/><KeyTree version=\"1\" originalKey=\"-1e4294967297\"/>"
                    "<ChopTree version=\"1\" chopLengthId=\"1e4294967297\" chopSmoothMs=\"-1e99999999999\"/>"
                    "<ReverbTree version=\"1\" UseReverb=\"1e4294967297\" ReverbType=\"2e400\"/>",
                    [] (const PluginProcessor& p)
                    {
                        // 1e400 overflows a double; a non-finite float is skipped, so the field
                        // keeps the default the group was reset to, not the 96 set earlier.
                        EXPECT_EQ (p.originalTempoModel.originalTempo, 120.0f);
                        // Integer fields read a non-finite value as 0, not as their group default.
                        EXPECT_EQ (p.keyModel.originalKey, 0);
                        EXPECT_FALSE (p.reverbModel.useReverb);
                        // 0 rather than the group default 1, because ReverbType is an integer read
                        // from the non-finite 2e400.
                        EXPECT_EQ (p.reverbModel.reverbType, 0);
                        EXPECT_EQ (p.chopModel.chopLengthId, 0);
                        // A non-finite smoothing value falls back to 6 ms instead of being
                        // clamped, unlike the underflowing case that clamps to 1 ms.
                        EXPECT_EQ (p.chopModel.chopSmoothMs, 6.0f);
                        expectUntouched (p, { "Tempo", "Key", "Chop", "Reverb" });
                    } },
        GroupCase { "PresetNameWithoutDirtyFlagIsIgnored", "<PresetTree version=\"1\" presetName=\"Lost\"/>",
                    [] (const PluginProcessor& p) { EXPECT_FALSE (p.presetModel.isPresetDirty); EXPECT_EQ (p.presetModel.presetName, "Unnamed Preset"); expectUntouched (p, { "Preset" }); } },
        GroupCase { "PresetWithoutNameIsUnnamed", "<PresetTree version=\"1\" isPresetDirty=\"1\"/>",
                    [] (const PluginProcessor& p) { EXPECT_TRUE (p.presetModel.isPresetDirty); EXPECT_EQ (p.presetModel.presetName, "Unnamed Preset"); } },
        GroupCase { "PresetIsRead", "<PresetTree version=\"1\" isPresetDirty=\"0\" presetName=\"Warm &amp; Slow\"/>",
                    [] (const PluginProcessor& p) { EXPECT_FALSE (p.presetModel.isPresetDirty); EXPECT_EQ (p.presetModel.presetName, "Warm & Slow"); } },
        GroupCase { "SingleFieldGroups",
                    "<KeyTree version=\"1\" originalKey=\"-3\"/><PlaybackModeTree version=\"1\" playbackMode=\"5\"/>"
                    "<ReverseTree version=\"1\" isReversed=\"0\"/><SpindownEngineTree version=\"1\" spindownEngine=\"1\"/>",
                    [] (const PluginProcessor& p)
                    {
                        // Negative keys are stored as read, with no clamping.
                        EXPECT_EQ (p.keyModel.originalKey, -3);
                        EXPECT_EQ (p.playbackModeModel.playbackMode, 5);
                        EXPECT_FALSE (p.reverseModel.isReversed);
                        // 1 differs from the non-default 0, so this confirms the value was read
                        // and not kept.
                        EXPECT_EQ (p.spindownEngineModel.spindownEngine, 1);
                        expectUntouched (p, { "Key", "Mode", "Reverse", "Engine" });
                    } },
        GroupCase { "EmptySingleFieldGroupsTakeDefaults",
                    "<KeyTree/><PlaybackModeTree version=\"1\"/><ReverseTree/><SpindownEngineTree version=\"1\"/>",
                    [] (const PluginProcessor& p)
                    {
                        // A KeyTree with no version resets the key to 0, and a PlaybackModeTree
                        // with a version but no field also resets, to mode 1.
                        EXPECT_EQ (p.keyModel.originalKey, 0);
                        EXPECT_EQ (p.playbackModeModel.playbackMode, 1);
                        EXPECT_FALSE (p.reverseModel.isReversed);
                        EXPECT_EQ (p.spindownEngineModel.spindownEngine, 1);
                        expectUntouched (p, { "Key", "Mode", "Reverse", "Engine" });
                    } }),
    [] (const ::testing::TestParamInfo<GroupCase>& caseInfo) { return std::string (caseInfo.param.name); });

// Values set straight into the tree as doubles skip text parsing, so the integer reader must clamp
// them itself.
TEST (StateTree, InMemoryDoublesOutsideTheIntRangeAreClamped)
{
    Model::Key key;
    juce::ValueTree tree (StateIds::keyTree);
    // Without a version the applier would reset the group instead of reading the field.
    tree.setProperty (StateIds::version, 1, nullptr);

    tree.setProperty (StateIds::originalKey, 1.0e30, nullptr);
    EXPECT_TRUE (applyKeyTree (tree, key));
    // 1e30 exceeds int's range and is clamped to its maximum, not wrapped.
    EXPECT_EQ (key.originalKey, std::numeric_limits<int>::max());

    tree.setProperty (StateIds::originalKey, std::numeric_limits<double>::quiet_NaN(), nullptr);
    EXPECT_TRUE (applyKeyTree (tree, key));
    // NaN has no nearest int, so it reads as 0.
    EXPECT_EQ (key.originalKey, 0);
}

// The return value is true only when a valid tree of the right name, with a version, holds every
// field the group requires; a false return can still follow a partial write.
TEST (StateTree, ModelAppliersReportWhatTheyFound)
{
    Model::Reverb reverb;
    Model::ProcessingEffects effects;
    Model::Preset preset;
    Model::Chop chop;

    EXPECT_FALSE (applyReverbTree (treeFromXml ("<ReverbTree UseReverb=\"1\" ReverbType=\"2\"/>"), reverb));
    EXPECT_FALSE (applyReverbTree (treeFromXml ("<KeyTree version=\"1\" UseReverb=\"1\" ReverbType=\"2\"/>"), reverb));
    EXPECT_FALSE (applyReverbTree ({}, reverb));
    // The three refusals above (no version, wrong element name, invalid tree) all left useReverb
    // at its default.
    EXPECT_FALSE (reverb.useReverb);   // refused trees write nothing
    // Returns false because ReverbType is missing, yet the UseReverb it found has already been
    // written.
    EXPECT_FALSE (applyReverbTree (treeFromXml ("<ReverbTree version=\"1\" UseReverb=\"1\"/>"), reverb));
    EXPECT_TRUE (reverb.useReverb);    // ... but a found field is still stored
    EXPECT_TRUE (applyReverbTree (treeFromXml ("<ReverbTree version=\"1\" UseReverb=\"0\" ReverbType=\"2\"/>"), reverb));

    EXPECT_FALSE (applyProcessingEffectsTree (treeFromXml ("<ProcessingEffectsTree version=\"1\" disableLimiter=\"1\"/>"), effects));
    EXPECT_TRUE (applyProcessingEffectsTree (treeFromXml ("<ProcessingEffectsTree version=\"1\" disableLimiter=\"1\" disableGainReduction=\"1\"/>"), effects));

    EXPECT_FALSE (applyPresetTree (treeFromXml ("<PresetTree version=\"1\" isPresetDirty=\"1\"/>"), preset));
    // An empty presetName counts as present, so the tree is accepted and the empty string is
    // stored.
    EXPECT_TRUE (applyPresetTree (treeFromXml ("<PresetTree version=\"1\" isPresetDirty=\"1\" presetName=\"\"/>"), preset));
    EXPECT_EQ (preset.presetName, "");

    // Smoothing without a length is refused and leaves the 6 ms default in place.
    EXPECT_FALSE (applyChopTree (treeFromXml ("<ChopTree version=\"1\" chopSmoothMs=\"20\"/>"), chop));
    EXPECT_EQ (chop.chopSmoothMs, 6.0f);
    // Chop needs only chopLengthId to report true; the smoothing field is optional.
    EXPECT_TRUE (applyChopTree (treeFromXml ("<ChopTree version=\"1\" chopLengthId=\"1\"/>"), chop));
}

TEST (StateTree, ReadFloatPropertySkipsNonFiniteValues)
{
    // The reader writes into a std::atomic<float>, the type the model fields use.
    std::atomic<float> field { 3.0f };
    const auto tree = treeFromXml ("<T a=\"nan\" b=\"inf\" c=\"2.5\"/>");

    // A property that exists reports true even when its value is not finite and so is not written.
    EXPECT_TRUE (readFloatProperty (tree, "a", field));
    EXPECT_TRUE (readFloatProperty (tree, "b", field));
    EXPECT_EQ (field, 3.0f);
    // Only a missing property reports false, and it writes nothing.
    EXPECT_FALSE (readFloatProperty (tree, "missing", field));
    EXPECT_EQ (field, 3.0f);
    EXPECT_TRUE (readFloatProperty (tree, "c", field));
    EXPECT_EQ (field, 2.5f);
}

//==============================================================================
TEST (StateTree, ParameterAppliersConvertClampAndFallBack)
{
    // Each row gives the XML children and the plain values expected afterwards for speed, pitch
    // and stretch.
    struct Case
    {
        const char* xml;
        float speed, pitch, stretch;
    };

    // Finite out-of-range values clamp (-40 to -12, 13 to 12, 0.25 to 0.5, 9 to 1); values that
    // cannot be parsed, are not finite, or lie beyond a float (-1e300) fall back to 0, 0 and 1; a
    // missing property reads as zero and clamps, so stretch becomes 0.5; surrounding spaces are
    // accepted.
    const Case cases[] {
        { "<SpeedTree version=\"1\" speedSemitone=\"-7.5\"/><PitchTree version=\"1\" pitchSemitone=\"3.25\"/><StretchTree version=\"1\" stretchFactor=\"0.75\"/>", -7.5f, 3.25f, 0.75f },
        { "<SpeedTree version=\"1\" speedSemitone=\"-40\"/><PitchTree version=\"1\" pitchSemitone=\"13\"/><StretchTree version=\"1\" stretchFactor=\"0.25\"/>", -12.0f, 12.0f, 0.5f },
        { "<SpeedTree version=\"1\" speedSemitone=\"3\"/><PitchTree version=\"1\" pitchSemitone=\"-1e300\"/><StretchTree version=\"1\" stretchFactor=\"9\"/>", 0.0f, 0.0f, 1.0f },
        { "<SpeedTree version=\"1\" speedSemitone=\"abc\"/><PitchTree version=\"1\" pitchSemitone=\"nan\"/><StretchTree version=\"1\" stretchFactor=\"inf\"/>", 0.0f, 0.0f, 1.0f },
        { "<SpeedTree version=\"1\"/><PitchTree version=\"1\"/><StretchTree version=\"1\"/>", 0.0f, 0.0f, 0.5f },
        // Exponents of any length: beyond a double's range falls back, below it reads as zero.
        { "<SpeedTree version=\"1\" speedSemitone=\"-1e4294967297\"/><PitchTree version=\"1\" pitchSemitone=\"2.5e-4294967295\"/><StretchTree version=\"1\" stretchFactor=\"1e400\"/>", 0.0f, 0.0f, 1.0f },
        { "<SpeedTree version=\"1\" speedSemitone=\"-1e400\"/><PitchTree version=\"1\" pitchSemitone=\"1e-400\"/><StretchTree version=\"1\" stretchFactor=\"-1e99999999999\"/>", 0.0f, 0.0f, 1.0f },
        { "<SpeedTree version=\"1\" speedSemitone=\"-0.000000000000000000000000000005e30\"/><PitchTree version=\"1\" pitchSemitone=\" 7.5e-0000000000000000000001 \"/><StretchTree version=\"1\" stretchFactor=\"0.000000000000000000000000000000000000000000000000075e49\"/>", -5.0f, 0.75f, 0.75f },
    };

    for (const auto& c : cases)
    {
        PluginProcessor p;
        // Normalised starting values far from every expected result make a row that failed to
        // touch a parameter visible.
        p.speedHandle.parameter->setValueNotifyingHost (0.5f);
        p.pitchHandle.parameter->setValueNotifyingHost (0.9f);
        p.stretchHandle.parameter->setValueNotifyingHost (0.1f);

        // The wrapping ParameterState has no version; only the children need one to be applied.
        applyParameterState (p, treeFromXml (juce::String ("<ParameterState>") + c.xml + "</ParameterState>"));

        EXPECT_NEAR (plainValue (p.speedHandle), c.speed, 1.0e-4f) << c.xml;
        EXPECT_NEAR (plainValue (p.pitchHandle), c.pitch, 1.0e-4f) << c.xml;
        EXPECT_NEAR (plainValue (p.stretchHandle), c.stretch, 1.0e-4f) << c.xml;
    }
}

TEST (StateTree, ParameterStateLeavesMissingOrRefusedChildrenAlone)
{
    PluginProcessor p;
    p.speedHandle.parameter->setValueNotifyingHost (0.5f);
    p.spindownHandle.parameter->setValueNotifyingHost (1.0f);

    applyParameterState (p, treeFromXml ("<ParameterState><SpeedTree speedSemitone=\"-1\"/><PitchTree version=\"1\" pitchSemitone=\"2\"/></ParameterState>"));
    // The refused SpeedTree leaves the starting value, and normalised 0.5 on the -12 to 0 speed
    // range is -6.
    EXPECT_NEAR (plainValue (p.speedHandle), -6.0f, 1.0e-4f);   // no "version": refused
    EXPECT_NEAR (plainValue (p.pitchHandle), 2.0f, 1.0e-4f);
    // SpindownTree is absent, so the spin-down parameter keeps the on state set above.
    EXPECT_TRUE (spinningDown (p));

    applyParameterState (p, treeFromXml ("<ParameterState><SpindownTree version=\"1\"/></ParameterState>"));
    // A versioned SpindownTree with no isSpinningDown turns spin-down off.
    EXPECT_FALSE (spinningDown (p));
    applyParameterState (p, treeFromXml ("<ParameterState><SpindownTree version=\"1\" isSpinningDown=\"1\"/></ParameterState>"));
    EXPECT_TRUE (spinningDown (p));

    // A null parameter makes the applier refuse even a well-formed SpeedTree.
    EXPECT_FALSE (applySpeedTree (treeFromXml ("<SpeedTree version=\"1\" speedSemitone=\"-1\"/>"), nullptr));
    // The element name is checked too: a PitchTree is refused even though it carries
    // speedSemitone.
    EXPECT_FALSE (applySpeedTree (treeFromXml ("<PitchTree version=\"1\" speedSemitone=\"-1\"/>"), p.speedHandle.parameter));
}

//==============================================================================
TEST (StateTree, ChopSmoothIndexPicksTheNearestStep)
{
    // The cut-overs sit at 3.5 and 23 ms, with a value exactly on a cut-over staying on the lower
    // step; values below range, NaN and infinity all give index 0, while large finite values give
    // the top index 2.
    const std::pair<float, int> cases[] { { 1.0f, 0 }, { 3.4f, 0 }, { 3.5f, 0 }, { 3.6f, 1 }, { 6.0f, 1 }, { 23.0f, 1 },
                                          { 23.1f, 2 }, { 40.0f, 2 }, { 500.0f, 2 }, { -5.0f, 0 },
                                          { std::numeric_limits<float>::quiet_NaN(), 0 },
                                          { std::numeric_limits<float>::infinity(), 0 } };

    // Streams the input so a failing row names the millisecond value it came from.
    for (const auto& [ms, index] : cases)
        EXPECT_EQ (chopSmoothIndex (ms), index) << ms;
}

TEST (StateTree, ValueListsNameTheirIds)
{
    EXPECT_STREQ (getChopLengthName (0), "1/16");
    // Ids run from 0 for 1/16 up to 8 for 8 Bars.
    EXPECT_STREQ (getChopLengthName (8), "8 Bars");
    // Ids outside that range, above or below, are named "1 Bar".
    EXPECT_STREQ (getChopLengthName (9), "1 Bar");
    EXPECT_STREQ (getChopLengthName (-1), "1 Bar");
    // The 6 ms default smoothing falls on the step named Default, so the index and name tables
    // must stay in the same order.
    EXPECT_STREQ (chopSmoothSteps[chopSmoothIndex (6.0f)].name, "Default");
}
