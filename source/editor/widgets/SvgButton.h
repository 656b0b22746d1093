#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

#include "editor/widgets/SvgButtonSpinner.h"

// Icon button: draws a vector image (or its hover image) with an optional label on top
// and hands clicks, right presses and hover changes to callbacks.
class SvgButton : public juce::Button,
                  public juce::SettableTooltipClient
{
public:
    SvgButton (const juce::String& name, const juce::String& label, const juce::Drawable& image,
               const juce::Font& font, float fontHeight, const juce::Colour& textColour,
               float x, float y, bool disabled, std::function<void()> onClick, float extraSize);
    ~SvgButton() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void resized() override;
    void clicked() override;
    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;

    void setText (const juce::String& newLabel);
    void setHoverImage (const juce::Drawable& image);
    void setImages (const juce::Drawable& normal, const juce::Drawable* hover);
    void setBoundsToImage (float x, float y);
    void setOnMouseEnter (std::function<void()> callback);
    void setOnMouseExit (std::function<void()> callback);
    void setOnRightClick (std::function<void()> callback);
    void setBusy (bool shouldBeBusy);
    void setDisabled (bool shouldBeDisabled);
    void updateMouseCursor();

    bool isBusy() const { return busy; }
    bool isDisabled() const { return disabled; }
    const juce::String& getText() const { return label; }
    const SvgButtonSpinner& getSpinner() const { return spinner; }

    static constexpr juce::uint8 disabledLabelAlpha = 178;

    // Drawn through an offscreen image at three times the button's size when set.
    bool rasterise = true;

private:
    const juce::Image& getRaster (const juce::Drawable& image, bool hover);

    std::unique_ptr<juce::Drawable> normalImage;
    std::unique_ptr<juce::Drawable> hoverImage;
    SvgButtonSpinner spinner;
    juce::Font labelFont;
    juce::String label;
    std::function<void()> onClick;
    std::function<void()> onRightClick;
    std::function<void()> onMouseEnter;
    std::function<void()> onMouseExit;
    juce::Colour textColour;
    bool busy = false;
    bool disabled = false;
    float extraSize = 0.0f;

    // The 3x rasters of both images, kept until the size or the images change.
    juce::Image normalRaster, hoverRaster;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SvgButton)
};

// A rounded rectangle as a drawable, with an optional inset border.
std::unique_ptr<juce::Drawable> createRoundedButtonBackground (float width, float height, float cornerRadius,
                                                               juce::Colour fill, juce::Colour borderColour,
                                                               float borderWidth);

// The hover shade of a colour: bright colours get darker, others lighter; alpha is kept.
juce::Colour getHoverColour (juce::Colour colour);

// Size of a drawable's bounds under its own transform, rounded half to even.
int getDrawableWidth (const juce::Drawable& drawable);
int getDrawableHeight (const juce::Drawable& drawable);
