/*
 * Builds the parts that one-value dialogs share. The constructor prepares a filled Save background
 * and an outlined Cancel background, each with a hover variant. createInput adds a spacer and the
 * text input, and createButtons adds Cancel and then Save. resized pins the width and places both.
 * Neither button acts on its own: Cancel runs onCancel when it is set, Save calls the subclass's
 * save, and Return in the input clicks Save only while Save is visible and enabled.
 */
#include "QLDialogFrame.h"

#include "JuceDialogCustomLookAndFeelWhiteSpacerComponent.h"

namespace
{
// The size of every button background; resized reads the size back from the drawables.
constexpr float buttonWidth = 211.0f;
constexpr float buttonHeight = 26.0f;
constexpr float buttonCorner = 2.0f;
} // namespace

QLDialogFrame::QLDialogFrame (const juce::String& title, const juce::String& message, juce::Component* associated)
    : QLDialogWindow (title, message, associated),
      saveButtonImage (createRoundedButtonBackground (buttonWidth, buttonHeight, buttonCorner, juce::Colours::black,
                                                      juce::Colours::transparentBlack, 0.0f)),
      saveButtonHoverImage (createRoundedButtonBackground (buttonWidth, buttonHeight, buttonCorner,
                                                           getHoverColour (juce::Colours::black),
                                                           juce::Colours::transparentBlack, 0.0f)),
      cancelButtonImage (createRoundedButtonBackground (buttonWidth, buttonHeight, buttonCorner, juce::Colours::white,
                                                        juce::Colours::black, 1.0f)),
      cancelButtonHoverImage (createRoundedButtonBackground (buttonWidth, buttonHeight, buttonCorner,
                                                             getHoverColour (juce::Colours::white), juce::Colours::black,
                                                             1.0f))
{
}

QLDialogFrame::~QLDialogFrame()
{
    // Removes the custom components from the alert window before the members that own them are
    // destroyed.
    releaseComponents();
}

void QLDialogFrame::createInput (const juce::String& initialText, const juce::String& caption, const juce::String& inputId,
                                 std::function<void (const juce::String&)> onTextChange)
{
    spacer = std::make_unique<JuceDialogCustomLookAndFeelWhiteSpacerComponent>();
    addCustomComponent (spacer.get());

    // Its position is set later by resized; the input keeps this size.
    input = std::make_unique<DialogTextInput> (initialText, inputBoxWidth, inputBoxHeight, 0.0f, 0.0f,
                                               std::move (onTextChange), caption);
    input->setComponentID (inputId);

    juce::Component::SafePointer<QLDialogFrame> self (this);
    // Uses the same clickable test as the window's own Return handling, and checks self so the
    // callback is harmless after the dialog is gone.
    input->setOnReturn ([self]
    {
        if (self != nullptr && isClickable (self->saveButton.get()))
            self->saveButton->triggerClick();
    });

    addCustomComponent (input.get());
}

void QLDialogFrame::createButtons (const juce::String& idPrefix)
{
    juce::Component::SafePointer<QLDialogFrame> self (this);

    cancelButton = std::make_unique<SvgButton> (juce::String(), cancelText, *cancelButtonImage, buttonFont,
                                                buttonFontHeight, juce::Colours::black, 0.0f, 0.0f, false,
                                                [self]
                                                {
                                                    if (self != nullptr && self->onCancel)
                                                        self->onCancel();
                                                },
                                                0.0f);
    cancelButton->setComponentID (idPrefix + "CancelButton");
    cancelButton->setHoverImage (*cancelButtonHoverImage);
    cancelButton->rasterise = false;

    saveButton = std::make_unique<SvgButton> (juce::String(), saveText, *saveButtonImage, buttonFont, buttonFontHeight,
                                              juce::Colours::white, 0.0f, 0.0f, false,
                                              [self]
                                              {
                                                  if (self != nullptr)
                                                      self->save();
                                              },
                                              0.0f);
    saveButton->setComponentID (idPrefix + "SaveButton");
    saveButton->setHoverImage (*saveButtonHoverImage);
    saveButton->rasterise = false;

    addCustomComponent (cancelButton.get());
    addCustomComponent (saveButton.get());
}

void QLDialogFrame::resized()
{
    if (getWidth() != dialogWidth)
    {
        setBounds (getX(), getY(), dialogWidth, getHeight());
        return; // setBounds ran resized again at the new width
    }

    const int width = getWidth();
    const int height = getHeight();

    // Both stay null until createButtons runs, and resized may come first.
    if (cancelButton != nullptr && saveButton != nullptr)
    {
        const int w1 = (int) cancelButtonImage->getDrawableBounds().transformedBy (cancelButtonImage->getTransform()).getWidth();
        const int h1 = (int) cancelButtonImage->getDrawableBounds().transformedBy (cancelButtonImage->getTransform()).getHeight();
        const int w2 = (int) saveButtonImage->getDrawableBounds().transformedBy (saveButtonImage->getTransform()).getWidth();
        const int h2 = (int) saveButtonImage->getDrawableBounds().transformedBy (saveButtonImage->getTransform()).getHeight();
        // For example, a width of 500 with two 211-wide images gives (500 - 432) * 0.5 = 34, so
        // Cancel sits at 34 and Save at 255.
        const int left = (int) ((float) (width - (w1 + w2 + buttonGap)) * 0.5f);
        // Cancel's height places the row for both buttons.
        const int top = height - h1 - buttonBottomMargin;
        cancelButton->setBounds (left, top, w1, h1);
        saveButton->setBounds (left + w1 + buttonGap, top, w2, h2);
    }

    if (input != nullptr)
        input->setBounds (inputX, height - inputBottomOffset, input->getWidth(), input->getHeight());
}
