/*
 * Builds the stretch-mode pair of columns: a time-stretch factor column on the left and the shared
 * pitch column on the right, both handed to setColumns. The stretch column reads the factor from
 * the processor's stretch parameter and sends edits through the editor's stretch setter and drag
 * calls. Its arrows move the factor to the neighbouring multiple of arrowStep. The pitch column
 * comes from MainSection::makePitchSettings with the "stretch" prefix.
 */
#include "StretchSection.h"

#include <cmath>

#include "BinaryData.h"
#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"
#include "sections/MainSection.h"

namespace
{
// Tolerance in units of one arrow step: a factor within 0.001 of a step (0.00005 as a factor)
// counts as on that multiple, which absorbs float error in factor / arrowStep.
constexpr float stepReach = 0.001f;

float currentFactor (const PluginProcessor& processor)
{
    // Falls back to the top of the range, 1.0, when there is no stretch parameter.
    return processor.stretchParameter != nullptr ? processor.stretchParameter->get() : StretchSection::maximumFactor;
}
} // namespace

float StretchSection::stepBelow (float factor)
{
    // Example: 0.75 / 0.05 is about 15, and 15 minus the tolerance ceils to 15, giving 14 steps =
    // 0.70; 0.72 gives ceil (14.399) - 1 = 14, also 0.70.
    return (float) ((int) std::ceil (factor / arrowStep - stepReach) - 1) * arrowStep;
}

float StretchSection::stepAbove (float factor)
{
    // Example: 0.75 gives floor (15.001) + 1 = 16 steps = 0.80; 0.72 gives floor (14.401) + 1 = 15
    // steps = 0.75.
    return (float) ((int) std::floor (factor / arrowStep + stepReach) + 1) * arrowStep;
}

juce::String StretchSection::stretchHelpText (float factor)
{
    const auto f = ValueColumn::formatValue (factor);
    return "The current stretch is set to " + f + "x." + " " + "The audio plays at " + f
           + "x speed while keeping its pitch.";
}

StretchSection::StretchSection (PluginProcessorEditor& e)
    : TwoColumnSection (e)
{
    auto& processor = editor.pluginProcessor;
    const auto step = ValueColumn::formatValue (arrowStep);

    ValueColumn::Settings s;
    s.downArrowId = "stretchDownArrow";
    s.upArrowId = "stretchUpArrow";
    s.valueButtonId = "stretchValueButton";
    s.valueButtonName = "ManualStretchEditButton";
    s.sliderId = "stretchSlider";
    s.titleSvg = BinaryData::title_stretch_svg;
    s.titleSvgSize = BinaryData::title_stretch_svgSize;
    s.labelSvg = BinaryData::stretch_factor_label_svg;
    s.labelSvgSize = BinaryData::stretch_factor_label_svgSize;
    s.look = ValueColumn::Look::speed;
    s.minimum = minimumFactor;
    s.maximum = maximumFactor;
    s.resetValue = maximumFactor;
    s.snap = false;
    s.hostParameter = processor.stretchParameter;
    s.initialValue = maximumFactor;
    s.readValue = [&processor] { return currentFactor (processor); };
    s.setValue = [this] (float v) { editor.setStretchFactor (v, false, true); };
    s.beginDrag = [this] { editor.beginStretchDrag(); };
    s.updateDrag = [this] (float v) { editor.updateStretchDrag (v); };
    s.endDrag = [this] { editor.endStretchDrag(); };
    // Arrow clicks are ignored while the editor reports a spindown, and each click steps from the
    // processor's current factor.
    s.downClicked = [this, &processor]
    {
        if (! editor.isSpinningDown())
            editor.setStretchFactor (stepBelow (currentFactor (processor)), true, true);
    };
    s.upClicked = [this, &processor]
    {
        if (! editor.isSpinningDown())
            editor.setStretchFactor (stepAbove (currentFactor (processor)), true, true);
    };
    s.downHelp = [step] { return "Click to slow the audio down by " + step + "x without changing its pitch."; };
    s.upHelp = [this, step]
    {
        // At 1.0 or above, the up arrow's help shows MainSection's text instead of offering a
        // faster step.
        if (stretch().getShownValue() >= maximumFactor)
            return MainSection::getOtherProductText();

        return "Click to speed the audio up by " + step + "x without changing its pitch.";
    };
    s.editRequested = [&processor] { processor.manualStretchEditDialogRequested.exchange (true); };
    s.valueButtonHelp = "Click to manually enter a stretch factor.";
    s.sliderHelp = [this] { return stretchHelpText (stretch().getSliderValue()); };
    auto stretchColumn = std::make_unique<ValueColumn> (*this, editor, std::move (s));

    // In stretch mode the speed leaves the pitch alone: the total is the adjustment itself.
    auto p = MainSection::makePitchSettings (editor, "stretch");
    p.sliderHelp = [this] { return MainSection::pitchHelpText (pitch().getSliderValue(), 0.0f); };
    auto pitchColumn = std::make_unique<ValueColumn> (*this, editor, std::move (p));

    setColumns (std::move (stretchColumn), std::move (pitchColumn));
}
