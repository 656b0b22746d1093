#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "ChopSmoothCircleButton.h"
#include "ChopWindowOvalSelector.h"
#include "sections/ValueColumn.h"

class PluginProcessorEditor;

// Controls of chop mode in three equal columns: the chop window selector with its smoothing
// button, then chop speed and chop pitch. Edits go through the editor; a 16 ms timer follows
// the processor's values.
class ChopSection : public juce::Component,
                    private juce::Timer
{
public:
    explicit ChopSection (PluginProcessorEditor& editor);
    ~ChopSection() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void showSmoothingInfoText();

    static juce::String speedHelpText (float sliderValue, float shownSpeed);
    static juce::String pitchHelpText (float pitch);

    static inline const juce::Rectangle<int> designBounds { 0, 213, 742, 204 };

    static constexpr int selectorWidth = 201;
    static constexpr int selectorHeight = 80;
    static constexpr int selectorTop = 96;
    static constexpr int smoothButtonInset = 15;
    static constexpr int titleTop = 44;

private:
    void timerCallback() override;
    void createSpeedColumn();
    void createPitchColumn();
    void createSmoothButton();
    void pollSmoothing();
    bool arrowsAskForCatchUp() const;

    PluginProcessorEditor& editor;
    std::unique_ptr<ChopWindowOvalSelector> windowSelector;
    std::unique_ptr<ValueColumn> speed, pitch;
    std::unique_ptr<ChopSmoothCircleButton> smoothButton;
    std::unique_ptr<juce::Drawable> windowTitle;
    float shownSmoothing = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChopSection)
};
