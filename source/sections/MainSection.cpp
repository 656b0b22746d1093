/*
 * Builds the main-mode speed and pitch columns and hands them to TwoColumnSection. Unlike the chop
 * columns, these arrows move from the parameter's current value to the next whole semitone, and
 * they do nothing while the editor reports a spin-down. The pitch settings come from a static
 * function that takes a component id prefix and leaves sliderHelp unset, so each caller must add
 * it.
 */
#include "MainSection.h"

#include <cmath>

#include "BinaryData.h"
#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"
#include "ProductTexts.h"

namespace
{
// A value within 0.001 of a whole number counts as that whole number when stepping.
constexpr float wholeNumberReach = 0.001f;

float currentValue (const juce::AudioParameterFloat* parameter, float fallback)
{
    return parameter != nullptr ? parameter->get() : fallback;
}
} // namespace

juce::String MainSection::getOtherProductText()
{
    return "Use Marblequay Halcyra to make it faster. Please visit " + ProductTexts::getMakerAddress()
           + " for more information.";
}

float MainSection::semitoneBelow (float value)
{
    // Gives the next whole semitone strictly below: −3.0 → −4, −3.4 → −4, and −2.9995 →
    // ceil(−3.0005) − 1 = −4.
    return (float) ((int) std::ceil (value - wholeNumberReach) - 1);
}

float MainSection::semitoneAbove (float value)
{
    // Gives the next whole semitone strictly above: −3.4 → floor(−3.399) + 1 = −3, and −3.0 →
    // floor(−2.999) + 1 = −2.
    return (float) ((int) std::floor (value + wholeNumberReach) + 1);
}

juce::String MainSection::speedHelpText (float sliderValue, float shownSpeed)
{
    return "The current speed is set to " + ValueColumn::formatValue (sliderValue) + " semitones." + " "
           + "Resulting playback speed is " + ValueColumn::formatValue (std::pow (2.0f, shownSpeed / 12.0f)) + "x.";
}

juce::String MainSection::pitchHelpText (float pitch, float shownSpeed)
{
    // The total adds the shown speed, so a pitch of 2 at speed −5 reports −3 semitones.
    return "The current pitch adjustment is set to " + ValueColumn::formatValue (pitch) + " semitones." + " "
           + "Total pitch change is " + ValueColumn::formatValue (pitch + shownSpeed) + " semitones.";
}

ValueColumn::Settings MainSection::makePitchSettings (PluginProcessorEditor& editor, const juce::String& idPrefix)
{
    const auto id = [&idPrefix] (const juce::String& name)
    {
        // An empty prefix gives ids such as "pitchSlider"; the prefix "chop" gives
        // "chopPitchSlider".
        return idPrefix.isEmpty() ? "pitch" + name : idPrefix + "Pitch" + name;
    };

    auto& processor = editor.pluginProcessor;
    // The lambdas copy this pointer, because the settings outlive the call; the editor must
    // outlive the column.
    auto* ed = &editor;

    ValueColumn::Settings p;
    p.downArrowId = id ("DownArrow");
    p.upArrowId = id ("UpArrow");
    p.valueButtonId = id ("ValueButton");
    p.valueButtonName = "ManualPitchEditButton";
    p.sliderId = id ("Slider");
    p.titleSvg = BinaryData::title_pitch_svg;
    p.titleSvgSize = BinaryData::title_pitch_svgSize;
    p.labelSvg = BinaryData::pitch_semitone_label_svg;
    p.labelSvgSize = BinaryData::pitch_semitone_label_svgSize;
    p.look = ValueColumn::Look::pitch;
    p.minimum = -12.0f;
    p.maximum = 12.0f;
    p.hostParameter = processor.pitchParameter;
    p.readValue = [&processor] { return currentValue (processor.pitchParameter, 0.0f); };
    p.setValue = [ed] (float v) { ed->setPitchSemitones (v, false, true); };
    p.beginDrag = [ed] { ed->beginPitchDrag(); };
    p.updateDrag = [ed] (float v) { ed->updatePitchDrag (v); };
    p.endDrag = [ed] { ed->endPitchDrag(); };
    p.downClicked = [ed, &processor]
    {
        // During a spin-down the arrows do nothing, and the pitch arrows pass false as the
        // editor's second flag.
        if (! ed->isSpinningDown())
            ed->setPitchSemitones (semitoneBelow (currentValue (processor.pitchParameter, 0.0f)), false, true);
    };
    p.upClicked = [ed, &processor]
    {
        if (! ed->isSpinningDown())
            ed->setPitchSemitones (semitoneAbove (currentValue (processor.pitchParameter, 0.0f)), false, true);
    };
    p.downHelp = [] { return juce::String ("Click to reduce the pitch of the audio by one whole semitone."); };
    p.upHelp = [] { return juce::String ("Click to increase the pitch of the audio by one whole semitone."); };
    p.editRequested = [&processor] { processor.manualPitchEditDialogRequested.exchange (true); };
    p.valueButtonHelp = "Click to manually enter a pitch value in semitones.";
    return p;
}

MainSection::MainSection (PluginProcessorEditor& e)
    : TwoColumnSection (e)
{
    auto& processor = editor.pluginProcessor;

    ValueColumn::Settings s;
    s.downArrowId = "speedDownArrow";
    s.upArrowId = "speedUpArrow";
    s.valueButtonId = "speedValueButton";
    s.valueButtonName = "ManualSpeedEditButton";
    s.sliderId = "speedSlider";
    s.titleSvg = BinaryData::title_speed_svg;
    s.titleSvgSize = BinaryData::title_speed_svgSize;
    s.labelSvg = BinaryData::speed_semitone_label_svg;
    s.labelSvgSize = BinaryData::speed_semitone_label_svgSize;
    s.look = ValueColumn::Look::speed;
    s.minimum = -12.0f;
    s.maximum = 0.0f;
    s.hostParameter = processor.speedParameter;
    s.readValue = [&processor] { return currentValue (processor.speedParameter, 0.0f); };
    s.setValue = [this] (float v) { editor.setSpeedSemitones (v, false, true); };
    s.beginDrag = [this] { editor.beginSpeedDrag(); };
    s.updateDrag = [this] (float v) { editor.updateSpeedDrag (v); };
    s.endDrag = [this] { editor.endSpeedDrag(); };
    // Unlike the pitch arrows, the speed arrows pass true as the editor's second flag.
    s.downClicked = [this, &processor]
    {
        if (! editor.isSpinningDown())
            editor.setSpeedSemitones (semitoneBelow (currentValue (processor.speedParameter, 0.0f)), true, true);
    };
    s.upClicked = [this, &processor]
    {
        if (! editor.isSpinningDown())
            editor.setSpeedSemitones (semitoneAbove (currentValue (processor.speedParameter, 0.0f)), true, true);
    };
    s.downHelp = [] { return juce::String ("Click to reduce the speed of the audio by one whole semitone."); };
    s.upHelp = [this]
    {
        // At 0, the top of the speed range, hovering the up arrow shows getOtherProductText
        // instead of the step text.
        if (speed().getShownValue() == 0.0f)
            return getOtherProductText();

        return juce::String ("Click to increase the speed of the audio by one whole semitone.");
    };
    s.editRequested = [&processor] { processor.manualSpeedEditDialogRequested.exchange (true); };
    s.valueButtonHelp = "Click to manually enter a speed value in semitones.";
    s.sliderHelp = [this] { return speedHelpText (speed().getSliderValue(), speed().getShownValue()); };
    auto speedColumn = std::make_unique<ValueColumn> (*this, editor, std::move (s));

    // An empty prefix yields the ids pitchDownArrow, pitchUpArrow, pitchValueButton and
    // pitchSlider.
    auto p = makePitchSettings (editor, {});
    p.sliderHelp = [this] { return pitchHelpText (pitch().getSliderValue(), speed().getShownValue()); };
    auto pitchColumn = std::make_unique<ValueColumn> (*this, editor, std::move (p));

    setColumns (std::move (speedColumn), std::move (pitchColumn));
}
