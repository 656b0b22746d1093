/*
 * Declares the top-strip button, which owns its background drawable, icon, greyed icon copy and
 * spinner, and keeps its look in the on, disabled and busy flags that its setters change.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

#include "editor/widgets/SvgButtonSpinner.h"

using QuillDrawableButtonSpinner = SvgButtonSpinner;

// Pill-shaped toggle of the top strip: a green rounded background showing off, on,
// hover and disabled looks, an icon or a caption, and a small label at the bottom.
class QuillDrawableButton : public juce::Button,
                            public juce::SettableTooltipClient
{
public:
    // x and y place the button, and its size becomes the pill size plus extraSize. onClick runs
    // only while the button is enabled and not busy, and an icon, if given, is drawn in place of
    // the caption.
    QuillDrawableButton (const juce::String& name, juce::String label, const juce::Font& font,
                         float x, float y, bool disabled, std::function<void()> onClick, float extraSize,
                         juce::String caption, std::unique_ptr<juce::Drawable> icon, float iconY,
                         float pillWidth, float pillHeight);
    ~QuillDrawableButton() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void resized() override;
    void clicked() override;
    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;

    // Rebuilds the background drawable, resizes to pill plus extraSize while keeping the position,
    // and repaints.
    void updateBackground();
    void setStateAndLabel (bool shouldBeOn, const juce::String& newLabel);
    void setDisabled (bool shouldBeDisabled);
    void setBusy (bool shouldBeBusy);
    void setOnMouseEnter (std::function<void()> callback);
    void setOnMouseExit (std::function<void()> callback);
    void updateMouseCursor();

    // Background colour for the current state; the hover shade only applies while painting.
    juce::Colour getFillColour (bool isHighlighted) const;

    bool isOn() const { return on; }
    bool isBusy() const { return busy; }
    bool isDisabled() const { return disabled; }
    const juce::String& getLabel() const { return label; }

    // Shared fills for each state, plus the grey used for disabled text and for the disabled
    // icon's white parts.
    static const juce::Colour disabledFill, onFill, hoverFill, offFill, greyedText;

    juce::Colour labelColour { 0xffffffff };
    juce::Colour captionColour { 0xffffffff };

private:
    juce::Path makePillPath() const;

    // Set once updateBackground has run; paintButton draws the pill only while it is set.
    std::unique_ptr<juce::Drawable> background;
    QuillDrawableButtonSpinner spinner;
    juce::Font font;
    juce::String label;
    std::unique_ptr<juce::Drawable> icon;
    // Null when there is no icon.
    std::unique_ptr<juce::Drawable> disabledIcon;
    std::function<void()> onClick;
    std::function<void()> onMouseEnter;
    std::function<void()> onMouseExit;
    juce::String caption;
    bool busy = false;
    bool disabled = false;
    // Added to both pill dimensions when sizing the component.
    float extraSize = 0.0f;
    // Top of the icon, in component pixels.
    float iconY = 0.0f;
    bool on = false;
    float pillWidth = 0.0f;
    float pillHeight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillDrawableButton)
};
