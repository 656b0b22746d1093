#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include "editor/Fonts.h"

class PluginProcessorEditor;

// A fan of five wedges over the upper half of an ellipse, one per chop window length.
// Clicking a wedge changes the window length as one undoable step; hovering one tells the
// info bar which tempo the length follows.
class ChopWindowOvalSelector : public juce::Component,
                               private juce::Timer
{
public:
    explicit ChopWindowOvalSelector (PluginProcessorEditor& editor);
    ~ChopWindowOvalSelector() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Wedge index 0-4 under a local point, or -1 below the centre line or outside the ellipse.
    int segmentAt (juce::Point<float> position) const;
    void showHoverText();

    int getHoveredSegment() const noexcept { return hoveredSegment; }
    const juce::String& getLabel (int segment) const { return labels[(size_t) segment]; }

    static constexpr int numSegments = 5;
    static constexpr std::array<int, numSegments> segmentIds { 2, 3, 4, 5, 6 };

    static constexpr float ellipseHeight = 148.0f;
    static constexpr float centreY = 74.0f;
    static constexpr float segmentAngle = 0.62831855f;   // 36 degrees
    static constexpr float startAngle = -1.5707964f;     // nine o'clock

    static inline const juce::Colour selectedColour { 0xff71be52 };
    static inline const juce::Colour hoverColour { 0xff16662b };
    static inline const juce::Colour idleColour { 0xff074c19 };
    static inline const juce::Colour outlineColour { 0xff042e0f };
    static inline const juce::Colour labelColour { 0xffededed };
    static inline const juce::Colour dotOutlineColour { 0xff1a1a1a };

private:
    void timerCallback() override;
    int selectedSegment() const;

    PluginProcessorEditor& editor;
    std::array<juce::Path, numSegments> segmentPaths;
    std::array<juce::Point<float>, numSegments> labelPositions;
    std::array<juce::String, numSegments> labels;
    int hoveredSegment = -1;
    int shownChopLengthId = -1;
    juce::SharedResourcePointer<Fonts> fonts;
    juce::Font labelFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChopWindowOvalSelector)
};
