#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

#include "editor/Fonts.h"

class PluginProcessorEditor;
class QuillSlider;
class SvgButton;
class GlowSliderLookAndFeel;

// One value column of a control section: a title image, the value as large text, a down and
// an up arrow beside the text, an invisible button over the text, a small label image and a
// slider under it.
//
// The column is a plain member of its section (not a component): it adds its children to the
// section, draws its images and text from the section's paint(), and is polled from the
// section's timer. Everything it does to the model goes through the callbacks of Settings.
// Help texts go to the editor's info bar: the arrows' and the value button's at once, the
// slider's 5 ms after the mouse event; while shown they follow the values they name. Callbacks run on the message thread and do nothing once
// the column is gone.
//
// Use:
//     ValueColumn::Settings s;            // fill in ids, images, range and callbacks
//     column = std::make_unique<ValueColumn> (*this, editor, std::move (s));
//     column->addArrows(); column->addValueButton(); column->addSlider();   // any order
//     resized():       column->layout (left, width, arrowCentre);
//     paint():         column->paint (g);
//     timerCallback(): column->poll();    // moves the slider silently, repaints the text
class ValueColumn
{
public:
    enum class Look { speed, pitch };

    struct Settings
    {
        // Component IDs and names of the children.
        juce::String downArrowId, upArrowId, valueButtonId, sliderId;
        juce::String downArrowName { "LeftButton" }, upArrowName { "RightButton" }, valueButtonName;

        // Embedded SVG data of the title (drawn with its top at y 44) and of the label (y 136).
        const char* titleSvg = nullptr;
        int titleSvgSize = 0;
        const char* labelSvg = nullptr;
        int labelSvgSize = 0;

        // Slider. The reset value is what a double-click, an Alt-click, the right-click fallback
        // and the value button's "Reset Value" set. With snap on, the slider snaps to the reset
        // value within 0.49 and to whole numbers.
        Look look = Look::pitch;
        float minimum = -12.0f, maximum = 12.0f;
        float resetValue = 0.0f;
        bool snap = true;
        // Whether the slider's drag start and drag end also show its help text.
        bool helpOnDragStartAndEnd = true;
        // Whose host menu a right-click on the slider opens, when the host offers one.
        juce::AudioProcessorParameter* hostParameter = nullptr;

        // The value shown before the first poll, and how the poll reads the current one.
        float initialValue = 0.0f;
        std::function<float()> readValue;

        // Edits: a single change (undoable, one transaction), and a slider drag.
        std::function<void (float)> setValue;
        std::function<void()> beginDrag;
        std::function<void (float)> updateDrag;
        std::function<void()> endDrag;

        // Arrow clicks and their help texts (built when the mouse enters).
        std::function<void()> downClicked, upClicked;
        std::function<juce::String()> downHelp, upHelp;

        // The value button's click and "Edit Value" action, and its help text.
        std::function<void()> editRequested;
        juce::String valueButtonHelp;

        // The slider's help text.
        std::function<juce::String()> sliderHelp;
    };

    ValueColumn (juce::Component& section, PluginProcessorEditor& editor, Settings settings);
    ~ValueColumn();

    // Make the children and add them visibly to the section; each is called once, in the
    // order in which the section wants them stacked.
    void addArrows();
    void addValueButton();
    void addSlider();

    // Places the children in the section's horizontal band [left, left + width): slider and
    // value button centred in it, the arrows 80 px either side of arrowCentre.
    void layout (float left, float width, int arrowCentre);

    // Title, label and value text. The section paints nothing else for the column.
    void paint (juce::Graphics& g) const;

    // Reads the value; when it changed (or is NaN) moves the slider without notification and
    // repaints the union of the old and the new text area. True when it changed.
    bool poll();

    // Where the value text would be drawn, 4 px larger on every side.
    juce::Rectangle<int> getValueTextArea (const juce::String& text) const;

    static juce::String formatValue (float value) { return juce::String (value, 2); }

    float getShownValue() const noexcept { return shownValue; }
    QuillSlider& getSlider() const noexcept { return *slider; }
    float getSliderValue() const;

    static constexpr int titleTop = 44;
    static constexpr int valueTop = 96;
    static constexpr int arrowTop = 102;
    static constexpr int labelTop = 136;
    static constexpr int sliderTop = 149;
    static constexpr int sliderWidth = 209;
    static constexpr int sliderHeight = 40;
    static constexpr int valueButtonWidth = 120;
    static constexpr int valueButtonHeight = 40;
    static constexpr int arrowOffset = 80;
    static constexpr float valueFontHeight = 41.0f;
    static constexpr int helpDelayMs = 5;
    static inline const juce::Colour valueColour { 0xffededed };
    static inline const juce::Colour arrowHoverColour { 0xffc9c9ca };

private:
    juce::GlyphArrangement arrangeValueText (const juce::String& text) const;
    std::unique_ptr<SvgButton> makeButton (const juce::String& name, const juce::String& id, const juce::Drawable& image,
                                           float extraSize, std::function<void()> click, std::function<juce::String()> help);
    void showSliderHelpLater();
    void clearHelpLater();
    void sliderMouseDown (const juce::MouseEvent& e);

    juce::Component& section;
    PluginProcessorEditor& editor;
    Settings settings;

    juce::SharedResourcePointer<Fonts> fonts;
    juce::Font valueFont;
    std::unique_ptr<juce::Drawable> title, label, leftArrow, rightArrow, leftArrowHover, rightArrowHover, valueImage;

    std::unique_ptr<GlowSliderLookAndFeel> lookAndFeel;
    std::unique_ptr<SvgButton> downArrow, upArrow, valueButton;
    std::unique_ptr<QuillSlider> slider;

    bool dragging = false;
    float shownValue = 0.0f;
    float columnLeft = 0.0f, columnWidth = 0.0f;
    juce::Rectangle<int> textArea;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ValueColumn)
    JUCE_DECLARE_NON_COPYABLE (ValueColumn)
};
