#include "ChopSection.h"

#include "BinaryData.h"
#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"
#include "StateTree.h"
#include "UndoableStateCommand.h"
#include "editor/widgets/SvgButton.h"

namespace
{
constexpr int timerIntervalMs = 16;

std::unique_ptr<juce::Drawable> loadSvg (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}
} // namespace

ChopSection::ChopSection (PluginProcessorEditor& e)
    : editor (e)
{
    setOpaque (false);

    windowTitle = loadSvg (BinaryData::title_window_svg, BinaryData::title_window_svgSize);

    windowSelector = std::make_unique<ChopWindowOvalSelector> (editor);
    windowSelector->setComponentID ("chopWindowSelector");
    addAndMakeVisible (*windowSelector);

    createSmoothButton();

    setInterceptsMouseClicks (true, true);
    resized();
    repaint();
    startTimer (timerIntervalMs);
}

ChopSection::~ChopSection()
{
    stopTimer();
}

void ChopSection::createSmoothButton()
{
    smoothButton = std::make_unique<ChopSmoothCircleButton>();
    smoothButton->setComponentID ("chopSmoothButton");

    juce::Component::SafePointer<ChopSection> self (this);

    smoothButton->onClick = [self]
    {
        if (self == nullptr)
            return;

        auto& processor = self->editor.pluginProcessor;
        const int next = (chopSmoothIndex (processor.chopModel.chopSmoothMs.load()) + 1) % 3;

        Model::Chop record;
        record.chopLengthId = processor.chopModel.chopLengthId.load();
        record.chopSmoothMs = chopSmoothSteps[next].ms;
        self->editor.performUndoableAction (UndoableStateCommand::makeChopAction (processor, record),
                                            UndoableStateCommand::TransactionName::chopSmoothChange);

        if (self == nullptr)
            return;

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
    const int i = chopSmoothIndex (editor.pluginProcessor.chopModel.chopSmoothMs.load());
    const auto& step = chopSmoothSteps[i];

    editor.setInfobarMessage ("Window smoothing: " + juce::String (step.name) + " ("
                              + juce::String (juce::roundToInt (step.ms)) + " ms"
                              + (i == 0 ? ", hard retrigger" : "") + "). Click to change.");
}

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
}

void ChopSection::paint (juce::Graphics& g)
{
    const auto third = (float) (getWidth() / 3);

    const auto drawAt = [&g] (const juce::Drawable* image, float x, float y)
    {
        if (image != nullptr)
            image->draw (g, 1.0f, juce::AffineTransform::translation (x, y));
    };

    if (windowTitle != nullptr)
        drawAt (windowTitle.get(), (third - (float) getDrawableWidth (*windowTitle)) * 0.5f, (float) titleTop);
}

void ChopSection::timerCallback()
{
    pollSmoothing();
}

void ChopSection::pollSmoothing()
{
    const float m = editor.pluginProcessor.chopModel.chopSmoothMs.load();

    if (m == shownSmoothing)
        return;

    shownSmoothing = m;

    if (smoothButton == nullptr)
        return;

    const float f = (float) chopSmoothIndex (m) * 0.5f;

    if (f != smoothButton->fillProportion)
    {
        smoothButton->fillProportion = juce::jlimit (0.0f, 1.0f, f);
        smoothButton->repaint();
    }
}
