/*
 * Styles a dialog input label as black text under a caption band, with a transparent editor and no
 * visible outline. drawLabel moves the open editor below the caption on each paint but styles each
 * editor only once, remembering it in styledEditor. When no editor is open, the label text is
 * drawn inset below the caption instead.
 */
#include "DialogInputBoxLookAndFeel.h"

DialogInputBoxLookAndFeel::DialogInputBoxLookAndFeel()
{
    setColour (juce::Label::textColourId, juce::Colours::black);
    setColour (juce::TextEditor::textColourId, juce::Colours::black);
    // The dark scheme's caret would be white on the white box.
    setColour (juce::CaretComponent::caretColourId, juce::Colours::black);
}

DialogInputBoxLookAndFeel::~DialogInputBoxLookAndFeel() = default;

void DialogInputBoxLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (juce::Colours::transparentBlack);
    // A zero-thickness, transparent rectangle, so no outline appears.
    g.drawRect (0, 0, width, height, 0);
}

void DialogInputBoxLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.setColour (juce::Colours::black);
    g.setFont (font.withHeight (fontHeight));

    const int width = label.getWidth();
    const int height = label.getHeight();

    if (auto* editor = label.getCurrentTextEditor())
    {
        // Placed on every paint so it follows the label's size; only the styling below is skipped.
        editor->setBounds (0, (int) (captionHeight + 3.75f), width, (int) ((float) height - captionHeight));

        // Styled once per editor: recolouring repaints, and this runs from paint.
        if (styledEditor == editor)
            return;

        // A new editor, such as one made when the label is edited again, differs from the stored
        // one and is styled again.
        styledEditor = editor;
        editor->setFont (font.withHeight (fontHeight));
        editor->applyColourToAllText (juce::Colours::black);
        editor->setColour (juce::TextEditor::textColourId, juce::Colours::black);
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
        editor->setColour (juce::TextEditor::highlightColourId, selectionColour);
        return;
    }

    // Capped at the label's height so a short label does not get a negative text area.
    const int captionSpace = juce::jmin (height, (int) captionHeight);
    const juce::Rectangle<int> area (textInset, textInset + captionSpace, juce::jmax (0, width - 2 * textInset),
                                     juce::jmax (0, height - 2 * textInset - captionSpace));
    g.drawText (label.getText(), area, juce::Justification::centredLeft, true);
}

juce::Font DialogInputBoxLookAndFeel::getLabelFont (juce::Label&)
{
    return font.withHeight (fontHeight);
}
