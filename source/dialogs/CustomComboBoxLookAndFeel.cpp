/*
 * Draws white, square-cornered combo boxes with a 2-pixel outline and a small filled triangle.
 * Popup rows show only their text; tick, submenu, shortcut and icon arguments are ignored.
 * Separators are a one-pixel grey line. The combo box text, the label inside a combo box and menu
 * rows all use the one font member at fontHeight.
 */
#include "CustomComboBoxLookAndFeel.h"

CustomComboBoxLookAndFeel::CustomComboBoxLookAndFeel()
{
    setColour (juce::ComboBox::backgroundColourId, juce::Colours::white);
    setColour (juce::ComboBox::outlineColourId, juce::Colours::black);
    setColour (juce::ComboBox::textColourId, juce::Colours::black);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::white);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffd3d3d3));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::black);
}

CustomComboBoxLookAndFeel::~CustomComboBoxLookAndFeel() = default;

void CustomComboBoxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                                   bool isActive, bool isHighlighted, bool, bool, const juce::String& text,
                                                   const juce::String&, const juce::Drawable*, const juce::Colour* textColour)
{
    if (isSeparator)
    {
        g.setColour (juce::Colour (0xff808080));
        // Inset 5 pixels on each side. jmax keeps a row 8 pixels wide at width 0 rather than
        // negative.
        g.fillRect (area.getX() + 5, area.getY(), juce::jmax (0, area.getWidth() - 10), 1);
        return;
    }

    // Shrinks by one pixel on each side, but by nothing when a side is under 2 pixels, so the area
    // never turns negative.
    const auto r = area.reduced (juce::jmin (1, area.getWidth() / 2), juce::jmin (1, area.getHeight() / 2));
    juce::Colour colour = textColour != nullptr ? *textColour : juce::Colours::black;

    // A highlighted row that is inactive keeps its plain text colour and gets no background.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }

    // One twentieth of the width, up to 5 pixels: a 60-pixel row gets 3 and a 200-pixel row gets
    // 5.
    const int pad = juce::jmin (area.getWidth() / 20, 5);
    g.setColour (colour);
    g.setFont (font.withHeight (fontHeight));
    g.drawFittedText (text, r.getX() + pad, r.getY(), juce::jmax (0, r.getWidth() - 2 * pad), r.getHeight(),
                      juce::Justification::centredLeft, 1);
}

void CustomComboBoxLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY,
                                              int buttonW, int, juce::ComboBox& box)
{
    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    // A corner radius of 0 gives square corners.
    g.fillRoundedRectangle (bounds, 0.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (bounds, 0.0f, 2.0f);

    juce::Path arrow;
    // The apex is at the bottom, so the triangle points down. Its heights use the box height, not
    // the button height: with buttonW 20 and height 30 the apex is at (buttonX+5, buttonY+18) and
    // the top edge runs from buttonX+2 to buttonX+8 at buttonY+12.
    arrow.addTriangle ((float) buttonX + 0.25f * (float) buttonW, (float) buttonY + 0.6f * (float) height,
                       (float) buttonX + 0.1f * (float) buttonW, (float) buttonY + 0.4f * (float) height,
                       (float) buttonX + 0.4f * (float) buttonW, (float) buttonY + 0.4f * (float) height);
    g.setColour (box.findColour (juce::ComboBox::textColourId));
    g.fillPath (arrow);
}

juce::Font CustomComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return font.withHeight (fontHeight);
}

juce::Font CustomComboBoxLookAndFeel::getLabelFont (juce::Label& label)
{
    // Only the label inside a ComboBox gets this font; any other label keeps its own.
    if (dynamic_cast<juce::ComboBox*> (label.getParentComponent()) != nullptr)
        return font.withHeight (fontHeight);

    return label.getFont();
}
