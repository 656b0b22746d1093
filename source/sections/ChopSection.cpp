/*
 * Builds and runs the chop-mode panel: a window selector with its smoothing button in the left
 * third, then speed and pitch value columns in the middle and right thirds. Edits never write the
 * processor directly; they go through the editor's set and drag methods or through
 * performUndoableAction. A 16 ms timer polls both columns and the processor's chop smoothing
 * value, so the view follows changes made elsewhere, such as undo. Both columns must exist before
 * resized runs, because layout and paint use them without a null check.
 */
#include "ChopSection.h"

#include <cmath>

#include "BinaryData.h"

#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"
#include "StateTree.h"
#include "UndoableStateCommand.h"
#include "editor/widgets/SvgButton.h"

namespace
{
// 16 ms gives 62.5 polls per second for the timer started in the constructor.
constexpr int timerIntervalMs = 16;

// Yields 0 when the processor holds no such parameter, so a column still has a value to show.
float currentValue (const juce::AudioParameterFloat* parameter)
{
    return parameter != nullptr ? parameter->get() : 0.0f;
}

std::unique_ptr<juce::Drawable> loadSvg (const char* data, int size)
{
    // Returns null if the bytes don't parse; paint checks for that before drawing.
    return juce::Drawable::createFromImageData (data, (size_t) size);
}
} // namespace

// The columns are created before resized is called, because layout uses them unchecked. The timer
// starts last, so the first poll finds every child already built.
ChopSection::ChopSection (PluginProcessorEditor& e)
    : editor (e)
{
    setOpaque (false);

    windowTitle = loadSvg (BinaryData::title_window_svg, BinaryData::title_window_svgSize);

    windowSelector = std::make_unique<ChopWindowOvalSelector> (editor);
    windowSelector->setComponentID ("chopWindowSelector");
    addAndMakeVisible (*windowSelector);

    createSpeedColumn();
    createPitchColumn();
    speed->addSlider();
    pitch->addSlider();
    speed->addArrows();
    pitch->addArrows();
    speed->addValueButton();
    pitch->addValueButton();
    createSmoothButton();

    setInterceptsMouseClicks (true, true);
    resized();
    repaint();
    startTimer (timerIntervalMs);
}

ChopSection::~ChopSection()
{
    // Stops polling before the members are torn down.
    stopTimer();
}

// The ratio is 2^(shown/12) of the shown value. For example, −12 gives 0.5x and −7 gives about
// 0.667x.
juce::String ChopSection::speedHelpText (float sliderValue, float shownSpeed)
{
    return "The chop speed is set to " + ValueColumn::formatValue (sliderValue) + " semitones." + " "
           + "Resulting chop playback speed is " + ValueColumn::formatValue (std::pow (2.0f, shownSpeed / 12.0f)) + "x.";
}

juce::String ChopSection::pitchHelpText (float pitchValue)
{
    return "The chop pitch shift is set to " + ValueColumn::formatValue (pitchValue) + " semitones.";
}

// Chop windows catch up by themselves, so only outside chop mode do the arrows ask for it.
bool ChopSection::arrowsAskForCatchUp() const
{
    return editor.pluginProcessor.playbackModeModel.playbackMode.load() != Model::chopPlayback;
}

// Binds the speed column to the processor's speed parameter over −12 to 0 semitones. Direct sets
// and drags go through the editor with its second flag false, and arrow clicks pass
// arrowsAskForCatchUp there instead. The manual-entry button only raises an atomic request flag on
// the processor.
void ChopSection::createSpeedColumn()
{
    auto& processor = editor.pluginProcessor;

    ValueColumn::Settings s;
    s.downArrowId = "chopSpeedDownArrow";
    s.upArrowId = "chopSpeedUpArrow";
    s.downArrowName = "ChopSpeedLeftButton";
    s.upArrowName = "ChopSpeedRightButton";
    s.valueButtonId = "chopSpeedValueButton";
    s.valueButtonName = "ManualChopSpeedEditButton";
    s.sliderId = "chopSpeedSlider";
    s.titleSvg = BinaryData::title_speed_svg;
    s.titleSvgSize = BinaryData::title_speed_svgSize;
    s.labelSvg = BinaryData::speed_semitone_label_svg;
    s.labelSvgSize = BinaryData::speed_semitone_label_svgSize;
    s.look = ValueColumn::Look::speed;
    s.minimum = -12.0f;
    s.maximum = 0.0f;
    s.helpOnDragStartAndEnd = false;
    s.hostParameter = processor.speedParameter;
    s.readValue = [&processor] { return currentValue (processor.speedParameter); };
    s.setValue = [this] (float v) { editor.setSpeedSemitones (v, false, true); };
    s.beginDrag = [this] { editor.beginSpeedDrag(); };
    s.updateDrag = [this] (float v) { editor.updateSpeedDrag (v); };
    s.endDrag = [this] { editor.endSpeedDrag(); };
    // Steps from the slider's value rather than snapping to a whole semitone, so a slider at −3.4
    // goes to −4.4.
    s.downClicked = [this] { editor.setSpeedSemitones (speed->getSliderValue() - 1.0f, arrowsAskForCatchUp(), true); };
    s.upClicked = [this] { editor.setSpeedSemitones (speed->getSliderValue() + 1.0f, arrowsAskForCatchUp(), true); };
    s.downHelp = [] { return juce::String ("Click to reduce the chop speed by one whole semitone."); };
    s.upHelp = [] { return juce::String ("Click to increase the chop speed by one whole semitone."); };
    // Only raises the request; further clicks before it is served leave the flag set, so they add
    // nothing.
    s.editRequested = [&processor] { processor.manualChopSpeedEditDialogRequested.exchange (true); };
    s.valueButtonHelp = "Click to manually enter a chop speed value in semitones.";
    s.sliderHelp = [this] { return speedHelpText (speed->getSliderValue(), speed->getShownValue()); };
    speed = std::make_unique<ValueColumn> (*this, editor, std::move (s));
}

// Mirrors the speed column for the pitch parameter, over −12 to 12 semitones. Its arrows also step
// from the slider's value by exactly one semitone.
void ChopSection::createPitchColumn()
{
    auto& processor = editor.pluginProcessor;

    ValueColumn::Settings p;
    p.downArrowId = "chopPitchDownArrow";
    p.upArrowId = "chopPitchUpArrow";
    p.downArrowName = "ChopPitchLeftButton";
    p.upArrowName = "ChopPitchRightButton";
    p.valueButtonId = "chopPitchValueButton";
    p.valueButtonName = "ManualChopPitchEditButton";
    p.sliderId = "chopPitchSlider";
    p.titleSvg = BinaryData::title_pitch_svg;
    p.titleSvgSize = BinaryData::title_pitch_svgSize;
    p.labelSvg = BinaryData::pitch_semitone_label_svg;
    p.labelSvgSize = BinaryData::pitch_semitone_label_svgSize;
    p.look = ValueColumn::Look::pitch;
    p.minimum = -12.0f;
    p.maximum = 12.0f;
    p.helpOnDragStartAndEnd = false;
    p.hostParameter = processor.pitchParameter;
    p.readValue = [&processor] { return currentValue (processor.pitchParameter); };
    p.setValue = [this] (float v) { editor.setPitchSemitones (v, false, true); };
    p.beginDrag = [this] { editor.beginPitchDrag(); };
    p.updateDrag = [this] (float v) { editor.updatePitchDrag (v); };
    p.endDrag = [this] { editor.endPitchDrag(); };
    p.downClicked = [this] { editor.setPitchSemitones (pitch->getSliderValue() - 1.0f, arrowsAskForCatchUp(), true); };
    p.upClicked = [this] { editor.setPitchSemitones (pitch->getSliderValue() + 1.0f, arrowsAskForCatchUp(), true); };
    p.downHelp = [] { return juce::String ("Click to reduce the chop pitch by one whole semitone."); };
    p.upHelp = [] { return juce::String ("Click to increase the chop pitch by one whole semitone."); };
    p.editRequested = [&processor] { processor.manualChopPitchEditDialogRequested.exchange (true); };
    p.valueButtonHelp = "Click to manually enter a chop pitch value in semitones.";
    p.sliderHelp = [this] { return pitchHelpText (pitch->getSliderValue()); };
    pitch = std::make_unique<ValueColumn> (*this, editor, std::move (p));
}

void ChopSection::createSmoothButton()
{
    smoothButton = std::make_unique<ChopSmoothCircleButton>();
    smoothButton->setComponentID ("chopSmoothButton");

    // The callbacks hold a SafePointer, so an event that arrives after the section is gone does
    // nothing.
    juce::Component::SafePointer<ChopSection> self (this);

    smoothButton->onClick = [self]
    {
        if (self == nullptr)
            return;

        auto& processor = self->editor.pluginProcessor;
        // Cycles through three smoothing steps and wraps around: index 2 becomes (2 + 1) % 3 = 0.
        const int next = (chopSmoothIndex (processor.chopModel.chopSmoothMs.load()) + 1) % 3;

        Model::Chop record;
        // Carries over the current window length, so the undoable step changes only the smoothing.
        record.chopLengthId = processor.chopModel.chopLengthId.load();
        record.chopSmoothMs = chopSmoothSteps[next].ms;
        self->editor.performUndoableAction (UndoableStateCommand::makeChopAction (processor, record),
                                            UndoableStateCommand::TransactionName::chopSmoothChange);

        // Checked again because performUndoableAction runs editor code between the two uses of
        // self.
        if (self == nullptr)
            return;

        // Polls at once so the fill follows the click without waiting for the next tick, then
        // rewrites the info bar for the new step.
        self->timerCallback();
        self->showSmoothingInfoText();
    };

    smoothButton->onMouseEnter = [self]
    {
        if (self != nullptr)
            self->showSmoothingInfoText();
    };

    smoothButton->onMouseExit = [self]
    {
        if (self != nullptr)
            self->editor.clearInfobarMessage();
    };

    addAndMakeVisible (*smoothButton);
}

void ChopSection::showSmoothingInfoText()
{
    // Passes a callback instead of a fixed string, so the text is built from the smoothing value
    // at the moment it is asked for. Once the section is gone, the callback returns an empty
    // string.
    editor.setInfobarHelp ([self = juce::Component::SafePointer<ChopSection> (this)]
    {
        if (self == nullptr)
            return juce::String();

        const int i = chopSmoothIndex (self->editor.pluginProcessor.chopModel.chopSmoothMs.load());
        const auto& step = chopSmoothSteps[i];

        // The ms value is rounded for display. Only index 0 is described as a hard retrigger.
        return "Window smoothing: " + juce::String (step.name) + " (" + juce::String (juce::roundToInt (step.ms)) + " ms"
             + (i == 0 ? ", hard retrigger" : "") + "). Click to change.";
    });
}

// For a width of 742, w/3 is 247, so the selector sits at x = (247 − 201) / 2 = 23. The smoothing
// button is centred 15 px in from the selector's top-right corner.
void ChopSection::resized()
{
    const int w = getWidth();

    if (windowSelector != nullptr)
        windowSelector->setBounds ((w / 3 - selectorWidth) / 2, selectorTop, selectorWidth, selectorHeight);

    if (smoothButton != nullptr && windowSelector != nullptr)
    {
        const auto s = windowSelector->getBounds();
        const int half = ChopSmoothCircleButton::size / 2;
        smoothButton->setBounds (s.getRight() - smoothButtonInset - half, s.getY() + smoothButtonInset - half,
                                 ChopSmoothCircleButton::size, ChopSmoothCircleButton::size);
    }

    // For w = 742, speed gets 247.33, 247.33 and 371, and pitch gets 494.67, 247.33 and 618. The
    // values 371 and 618 are the centres of the middle and right thirds.
    const auto third = (float) w / 3.0f;
    speed->layout (third, third, w / 2);
    pitch->layout (2.0f * third, third, w * 5 / 6);
}

void ChopSection::paint (juce::Graphics& g)
{
    // Uses integer division, so for w = 742 the title is centred within 247 px, while resized
    // works with 247.33.
    const auto third = (float) (getWidth() / 3);

    const auto drawAt = [&g] (const juce::Drawable* image, float x, float y)
    {
        if (image != nullptr)
            image->draw (g, 1.0f, juce::AffineTransform::translation (x, y));
    };

    if (windowTitle != nullptr)
        drawAt (windowTitle.get(), (third - (float) getDrawableWidth (*windowTitle)) * 0.5f, (float) titleTop);

    speed->paint (g);
    pitch->paint (g);
}

// Also called directly from the smoothing button's click handler, outside the timer.
void ChopSection::timerCallback()
{
    speed->poll();
    pitch->poll();
    pollSmoothing();
}

void ChopSection::pollSmoothing()
{
    // Acts only when the value differs from the one last shown. shownSmoothing starts at −1 so
    // that the first real value is picked up.
    const float m = editor.pluginProcessor.chopModel.chopSmoothMs.load();

    if (m == shownSmoothing)
        return;

    shownSmoothing = m;

    if (smoothButton == nullptr)
        return;

    // The fill is index × 0.5, so the three steps show an empty, a half and a full circle.
    const float f = (float) chopSmoothIndex (m) * 0.5f;

    if (f != smoothButton->fillProportion)
    {
        // The clamp keeps any index above 2 from overfilling the circle.
        smoothButton->fillProportion = juce::jlimit (0.0f, 1.0f, f);
        smoothButton->repaint();
    }
}
