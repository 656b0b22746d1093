/*
 * A captioned, click-to-edit one-line field built on juce::Label. Its text reaches onTextChange
 * only through sendIfChanged, which drops repeats by comparing with lastText. Typing reports each
 * edit from textEditorTextChanged. Return commits through the Label base, then opens the next
 * visible, enabled DialogTextInput sibling or runs onReturn. Escape restores the committed text,
 * and inputAttemptWhenModal commits the open edit without moving on.
 */
#include "DialogTextInput.h"

DialogTextInput::DialogTextInput (const juce::String& initialText, float width, float height, float x, float y,
                                  std::function<void (const juce::String&)> textChangeCallback,
                                  const juce::String& captionText)
    : juce::Label ({}, initialText),
      onTextChange (std::move (textChangeCallback)),
      caption (captionText),
      boxWidth (width),
      boxHeight (height)
{
    setLookAndFeel (&inputLookAndFeel);
    // Copies the caption height so the look-and-feel draws the label text below the caption strip;
    // its own default is 0.
    inputLookAndFeel.captionHeight = captionHeight;

    setBounds ((int) x, (int) y, (int) boxWidth, (int) (captionHeight + boxHeight));
    // Opens on a single or double click; the final false keeps typed text when focus is lost
    // instead of discarding it.
    setEditable (true, true, false);

    setColour (juce::Label::textColourId, juce::Colours::black);
    setColour (juce::TextEditor::textColourId, juce::Colours::black);

    // Seeding lastText means the callback hears the initial text exactly once, here, and a later
    // identical text is skipped.
    lastText = initialText;

    if (onTextChange)
        onTextChange (lastText);
}

DialogTextInput::~DialogTextInput()
{
    // The editor and this label use the member look-and-feel; release it before it goes.
    setLookAndFeel (nullptr);
}

void DialogTextInput::setOnReturn (std::function<void()> callback)
{
    onReturn = std::move (callback);
}

void DialogTextInput::sendIfChanged (const juce::String& text)
{
    if (text == lastText)
        return;

    lastText = text;

    if (onTextChange)
        onTextChange (text);
}

//==============================================================================
void DialogTextInput::mouseEnter (const juce::MouseEvent&)
{
    // The hand cursor shows only while idle; during an edit the editor keeps the I-beam cursor set
    // in createEditorComponent.
    if (! isBeingEdited())
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void DialogTextInput::mouseExit (const juce::MouseEvent&)
{
    if (! isBeingEdited())
        setMouseCursor (juce::MouseCursor());
}

void DialogTextInput::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.setFont (captionFont);
    g.drawText (caption, juce::Rectangle<int> (0, 0, (int) boxWidth, (int) captionHeight), juce::Justification::left, true);

    g.setColour (juce::Colours::white);
    // The outline is inset half a pixel and shrunk by one, so its 1-pixel stroke lands inside the
    // white box.
    g.fillRoundedRectangle (0.0f, captionHeight, boxWidth, boxHeight, 0.0f);

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (0.5f, captionHeight + 0.5f, boxWidth - 1.0f, boxHeight - 1.0f, 0.0f, 1.0f);

    setColour (juce::Label::textColourId, juce::Colours::black);
    getLookAndFeel().drawLabel (g, *this);
}

void DialogTextInput::inputAttemptWhenModal()
{
    // The flag makes textEditorReturnKeyPressed commit without moving on; it is reset only if the
    // commit left this input alive.
    juce::Component::SafePointer<DialogTextInput> self (this);
    committingOnModalInput = true;

    if (auto* ed = getCurrentTextEditor())
        textEditorReturnKeyPressed (*ed);

    if (self != nullptr)
        committingOnModalInput = false;
}

//==============================================================================
juce::TextEditor* DialogTextInput::createEditorComponent()
{
    auto* ed = juce::Label::createEditorComponent();
    ed->setInputRestrictions (maxLength);
    ed->setMouseCursor (juce::MouseCursor::IBeamCursor);
    ed->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    ed->applyColourToAllText (juce::Colours::black);
    return ed;
}

void DialogTextInput::textWasEdited()
{
    setColour (juce::Label::textColourId, juce::Colours::black);
}

void DialogTextInput::textEditorTextChanged (juce::TextEditor& ed)
{
    // Recolours typed or pasted text black, then reports the whole text on every keystroke, ahead
    // of any Return.
    ed.applyColourToAllText (juce::Colours::black);
    sendIfChanged (ed.getText());
}

void DialogTextInput::textEditorReturnKeyPressed (juce::TextEditor& ed)
{
    juce::Component::SafePointer<DialogTextInput> self (this);
    // The base commit can run listeners that delete this input, so self is tested before any
    // member is touched.
    juce::Label::textEditorReturnKeyPressed (ed);

    if (self == nullptr || committingOnModalInput)
        return;

    if (auto* parent = getParentComponent())
    {
        const auto& siblings = parent->getChildren();

        // Only later siblings are searched: with inputs A, B, C under one parent, Return in A
        // opens B, or C if B is hidden or disabled; Return in C falls through to onReturn.
        for (int i = siblings.indexOf (this) + 1; i < siblings.size(); ++i)
        {
            if (auto* next = dynamic_cast<DialogTextInput*> (siblings.getUnchecked (i)))
            {
                if (next->isVisible() && next->isEnabled())
                {
                    next->showEditor();
                    return;
                }
            }
        }
    }

    if (onReturn)
    {
        // Runs a copy, so the callback may replace onReturn or delete this input while it runs.
        auto callback = onReturn;
        callback();
    }
}

void DialogTextInput::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    juce::Component::SafePointer<DialogTextInput> self (this);

    if (auto* ed = getCurrentTextEditor())
    {
        // Puts the committed text back before discarding the edit, so onTextChange then hears the
        // restored text if typing had changed it.
        ed->setText (getText(), false);
        hideEditor (true);
    }

    if (self != nullptr)
        sendIfChanged (getText());
}
