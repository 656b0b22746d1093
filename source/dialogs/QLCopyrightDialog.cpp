/*
 * Builds the licence dialog on the shared dialog window. createComponents adds a spacer, the
 * read-only text view, a second spacer and the OK button, and installLookAndFeels gives the view
 * its own colours. resized pins the width, places the view and the button, and wraps the agreement
 * again when the view's column count changes, because the text is broken into lines here and not
 * by the view. The destructor passes the view to releaseComponents so its look-and-feel is
 * detached before the fields are destroyed.
 */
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
    // The embedded data is cut at its first NUL byte if it has one; otherwise it is read to its
    // full size.
    const auto* end = static_cast<const char*> (std::memchr (data, 0, size));
    return juce::String::fromUTF8 (data, (int) (end != nullptr ? (size_t) (end - data) : size));
}

juce::String QLCopyrightDialog::wrapText (const juce::String& text, const juce::Font& font, int maxChars, float maxWidth)
{
    const auto fits = [&] (const juce::String& line)
    {
        return line.length() <= maxChars && font.getStringWidthFloat (line) <= maxWidth;
    };

    juce::StringArray out;

    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        // The paragraph's leading white space, plus two spaces for a "- " item: "  - a b"
        // continues on lines indented by four spaces.
        const auto indent = paragraph.upToFirstOccurrenceOf (paragraph.trimStart(), false, false)
                          + (paragraph.trimStart().startsWith ("- ") ? "  " : "");
        juce::StringArray words;
        words.addTokens (paragraph.trimStart(), " ", {});
        words.removeEmptyStrings();

        // The first line keeps the paragraph's own leading white space; only the lines after it
        // use indent.
        juce::String line = paragraph.upToFirstOccurrenceOf (paragraph.trimStart(), false, false);
        bool lineHasWord = false;

        for (const auto& word : words)
        {
            const auto candidate = lineHasWord ? line + " " + word : line + word;

            // A line is broken only once it holds a word. With maxChars 10, "aaaa bbbb cccc" gives
            // "aaaa bbbb" and then "cccc".
            if (lineHasWord && ! fits (candidate))
            {
                out.add (line);
                line = indent + word;
            }
            else
            {
                line = candidate;
            }

            lineHasWord = true;
        }

        // An empty paragraph adds an empty line, so blank lines survive.
        out.add (line);
    }

    return out.joinIntoString ("\n");
}

void QLCopyrightDialog::wrapAgreement()
{
    // A line may fill the columns the view shows, less one for its line break.
    const int columns = textView.getNumColumnsOnScreen();

    // wrappedColumns starts at -1, so the first layout with a real width always wraps; after that
    // the text is wrapped again only when the column count changes.
    if (columns == wrappedColumns || textView.getWidth() <= 0)
        return;

    wrappedColumns = columns;
    // For example, 80 columns give lines of at most 79 characters and 79 character widths.
    const auto maxChars = juce::jmax (1, columns - 1);
    textView.loadContent (wrapText (getAgreementText(), textFont, maxChars, (float) maxChars * textView.getCharWidth()));
}

void QLCopyrightDialog::createComponents()
{
    topSpacer = std::make_unique<JuceDialogCustomLookAndFeelWhiteSpacerComponent>();
    addCustomComponent (topSpacer.get());

    textView.setReadOnly (true);
    textView.setFont (textFont);
    // Loaded unwrapped; wrapAgreement replaces it once resized gives the view a width.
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
    // The callback checks self, so a click that arrives after the dialog is deleted does nothing.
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
    // Fixed top and height; the width leaves 35 pixels on the left and 55 on the right, so a
    // 500-wide dialog gives 410.
    textView.setBounds (35, 90, juce::jmax (0, width - 20) - 70, 150);
    // Must follow setBounds so the column count reflects the new width.
    wrapAgreement();

    // resized can run before createComponents has made the button.
    if (okButton != nullptr)
    {
        const auto imageBounds = okButtonImage->getDrawableBounds().transformedBy (okButtonImage->getTransform());
        const int w = (int) imageBounds.getWidth();
        const int h = (int) imageBounds.getHeight();
        // Centred across the dialog, with its bottom 15 pixels above the dialog's bottom.
        okButton->setBoundsToImage ((float) ((width - w) / 2), (float) (height - h - 15));
    }
}
