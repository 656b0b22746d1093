#include "QLCopyrightDialog.h"

#include <BinaryData.h>
#include <cstring>

#include "Fonts.h"
#include "JuceDialogCustomLookAndFeelWhiteSpacerComponent.h"

QLCopyrightDialog::QLCopyrightDialog (const juce::String& title, const juce::String& message,
                                      juce::Component* associated)
    : QLDialogWindow (title, message, associated),
      textFont (Fonts::make (Fonts::sofiaSansRegular(), textFontHeight)),
      okButtonImage (createRoundedButtonBackground (211.0f, 26.0f, 2.0f, juce::Colours::black,
                                                    juce::Colours::transparentBlack, 0.0f)),
      okButtonHoverImage (createRoundedButtonBackground (211.0f, 26.0f, 2.0f, getHoverColour (juce::Colours::black),
                                                         juce::Colours::transparentBlack, 0.0f))
{
}

QLCopyrightDialog::~QLCopyrightDialog()
{
    releaseComponents ({ &textView });
}

juce::String QLCopyrightDialog::getAgreementText()
{
    const auto* data = BinaryData::EULA_txt;
    const auto size = (size_t) BinaryData::EULA_txtSize;
    const auto* end = static_cast<const char*> (std::memchr (data, 0, size));
    return juce::String::fromUTF8 (data, (int) (end != nullptr ? (size_t) (end - data) : size));
}

void QLCopyrightDialog::createComponents()
{
    topSpacer = std::make_unique<JuceDialogCustomLookAndFeelWhiteSpacerComponent>();
    addCustomComponent (topSpacer.get());

    textView.setReadOnly (true);
    textView.setFont (textFont);
    textView.loadContent (getAgreementText());
    textView.setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colours::white);
    textView.setLineNumbersShown (false);
    textView.setScrollbarThickness (scrollBarThickness);
    textView.setComponentID ("copyrightTextView");
    addCustomComponent (&textView);

    bottomSpacer = std::make_unique<JuceDialogCustomLookAndFeelWhiteSpacerComponent>();
    addCustomComponent (bottomSpacer.get());

    createButtons();
}

void QLCopyrightDialog::createButtons()
{
    juce::Component::SafePointer<QLCopyrightDialog> self (this);

    okButton = std::make_unique<SvgButton> (juce::String(), okText, *okButtonImage, buttonFont, buttonFontHeight,
                                            juce::Colours::white, 0.0f, 0.0f, false,
                                            [self]
                                            {
                                                if (self != nullptr && self->onOk)
                                                    self->onOk();
                                            },
                                            0.0f);
    okButton->setComponentID ("copyrightOkButton");
    okButton->setHoverImage (*okButtonHoverImage);
    okButton->rasterise = false;
    addCustomComponent (okButton.get());
}

void QLCopyrightDialog::installLookAndFeels()
{
    QLDialogWindow::installLookAndFeels();
    textView.setLookAndFeel (&codeEditorLookAndFeel);

    // A look-and-feel change gives the view a new caret even when it is read-only; toggling
    // the mode takes it away again.
    textView.setReadOnly (false);
    textView.setReadOnly (true);
}

void QLCopyrightDialog::resized()
{
    if (getWidth() != dialogWidth)
    {
        setBounds (getX(), getY(), dialogWidth, getHeight());
        return; // setBounds ran resized again at the new width
    }

    const int width = getWidth();
    const int height = getHeight();
    textView.setBounds (35, 90, juce::jmax (0, width - 20) - 70, 150);

    if (okButton != nullptr)
    {
        const auto imageBounds = okButtonImage->getDrawableBounds().transformedBy (okButtonImage->getTransform());
        const int w = (int) imageBounds.getWidth();
        const int h = (int) imageBounds.getHeight();
        okButton->setBoundsToImage ((float) ((width - w) / 2), (float) (height - h - 15));
    }
}
