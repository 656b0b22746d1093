// Number parsing and the captioned input box the dialogs are built from.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include "DialogTextInput.h"
#include "ParsedNumber.h"
#include "TestEnvironment.h"

#include <vector>

namespace
{
// The text editor tells its listeners by posted messages: delivers every message posted so far.
void pump()
{
    EXPECT_TRUE (testenv::waitForTimers()) << "the message loop did not run";
}

// Types one key into the open editor of an input, as the keyboard would.
void typeKey (DialogTextInput& input, const juce::KeyPress& key)
{
    auto* editor = input.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->keyPressed (key);
    pump();
}

juce::KeyPress character (juce::juce_wchar c)
{
    return juce::KeyPress ((int) c, juce::ModifierKeys(), c);
}

const juce::KeyPress returnKey (juce::KeyPress::returnKey);
const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);
const juce::KeyPress backspaceKey (juce::KeyPress::backspaceKey);

// An input that records every text it hands on.
struct RecordingInput
{
    explicit RecordingInput (const juce::String& initialText)
        : input (initialText, 430.0f, 30.0f, 0.0f, 0.0f, [this] (const juce::String& t) { texts.push_back (t); }, "Caption")
    {
    }

    std::vector<juce::String> texts;
    DialogTextInput input;
};
} // namespace

TEST (ParseNumber, AcceptsSignedDecimalsWithPointOrComma)
{
    const struct { const char* text; float value; } cases[] {
        { "12", 12.0f }, { " -3,5 ", -3.5f }, { ".5", 0.5f }, { "-.25", -0.25f }, { "+7", 7.0f }, { "0", 0.0f },
        { "1,000", 1.0f }, { "007.50", 7.5f }, { "\t-12\n", -12.0f },
        // Every digit counts, zeros after the point too.
        { "0.0000000000000000000015", 1.5e-21f }, { "-0,00000000000000000000000000000025", -2.5e-31f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = parseNumber (c.text);
        EXPECT_TRUE (parsed.valid);
        EXPECT_FLOAT_EQ (parsed.value, c.value);
    }
}

TEST (ParseNumber, RejectsEverythingElse)
{
    const char* cases[] { "5.", "+", "-", "", "   ", "1e3", "1.2.3", "1 000", "--1", "12a", "abc", ".", "-.", "1,2,3",
                          "0x10", "inf", "nan", "1.5e", "- 1", "١٢" /* Arabic-Indic digits */ };

    for (const auto* text : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (parseNumber (juce::String::fromUTF8 (text)).valid);
    }

    // Too many digits for a float is rejected rather than turned into infinity, however many.
    for (const int digits : { 60, 1017, 1018, 5000 })
    {
        SCOPED_TRACE (digits);
        EXPECT_FALSE (parseNumber (juce::String::repeatedString ("9", digits)).valid);
        EXPECT_FALSE (parseNumber ("-" + juce::String::repeatedString ("9", digits) + ".5").valid);
    }
}

TEST (DialogTextInput, IsACaptionStripAboveTheBoxAndSendsItsInitialTextOnce)
{
    RecordingInput r ("-3");
    EXPECT_EQ (r.input.getBounds(), juce::Rectangle<int> (0, 0, 430, 45));
    EXPECT_EQ (r.texts, std::vector<juce::String> { "-3" });
    EXPECT_EQ (r.input.getText(), "-3");
}

TEST (DialogTextInput, SendsEveryKeystrokeAndEscapeSendsTheCommittedTextBack)
{
    RecordingInput r ("");
    r.texts.clear();

    r.input.showEditor();
    typeKey (r.input, character ('1'));
    typeKey (r.input, character ('2'));
    typeKey (r.input, backspaceKey);
    typeKey (r.input, escapeKey);

    EXPECT_EQ (r.texts, (std::vector<juce::String> { "1", "12", "1", "" }));
    EXPECT_FALSE (r.input.isBeingEdited());
    EXPECT_EQ (r.input.getText(), "");
}

TEST (DialogTextInput, ReturnCommitsThenMovesOnOrRunsOnReturn)
{
    juce::Component parent;
    RecordingInput first ("a"), second ("b");
    parent.addAndMakeVisible (first.input);
    parent.addAndMakeVisible (second.input);

    int returns = 0;
    first.input.setOnReturn ([&] { ++returns; });
    second.input.setOnReturn ([&] { ++returns; });

    // Return in the first input opens the next one instead of running its own action.
    first.input.showEditor();
    typeKey (first.input, character ('x'));
    typeKey (first.input, returnKey);
    EXPECT_EQ (first.input.getText(), "x"); // the editor opens with all text selected
    EXPECT_FALSE (first.input.isBeingEdited());
    EXPECT_TRUE (second.input.isBeingEdited());
    EXPECT_EQ (returns, 0);

    // In the last input it runs onReturn.
    typeKey (second.input, returnKey);
    EXPECT_EQ (returns, 1);

    // A disabled or hidden next input is skipped.
    second.input.setEnabled (false);
    first.input.showEditor();
    typeKey (first.input, returnKey);
    EXPECT_EQ (returns, 2);
    EXPECT_FALSE (second.input.isBeingEdited());
}

TEST (DialogTextInput, AClickOutsideCommitsWithoutRunningOnReturn)
{
    RecordingInput r ("");
    int returns = 0;
    r.input.setOnReturn ([&] { ++returns; });

    r.input.showEditor();
    typeKey (r.input, character ('7'));
    r.input.inputAttemptWhenModal();
    pump();

    EXPECT_FALSE (r.input.isBeingEdited());
    EXPECT_EQ (r.input.getText(), "7");
    EXPECT_EQ (returns, 0);
}

TEST (DialogTextInput, EditorTakesAtMost500CharactersAndIsStyledForTheWhiteBox)
{
    RecordingInput r ("");
    r.input.showEditor();
    auto* editor = r.input.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);

    editor->insertTextAtCaret (juce::String::repeatedString ("x", 600));
    pump();
    EXPECT_EQ (editor->getText().length(), 500);
    EXPECT_EQ (r.texts.back().length(), 500);

    // Painting once places and styles the editor inside the box.
    auto image = r.input.createComponentSnapshot (r.input.getLocalBounds());
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 18, 430, 30));
    EXPECT_EQ (editor->findColour (juce::TextEditor::highlightColourId), juce::Colour (0xffadd8e6));
    EXPECT_EQ (editor->findColour (juce::TextEditor::outlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), juce::Colours::black);
    EXPECT_EQ (editor->findColour (juce::CaretComponent::caretColourId), juce::Colours::black);

    r.input.hideEditor (true);
}

TEST (DialogTextInput, DrawsABlackOutlinedWhiteBoxBelowTheCaption)
{
    RecordingInput r ("");
    const auto image = r.input.createComponentSnapshot (r.input.getLocalBounds());

    EXPECT_EQ (image.getPixelAt (200, 30).withAlpha ((juce::uint8) 255), juce::Colours::white);   // inside the box
    EXPECT_GT (image.getPixelAt (200, 15).getAlpha(), 200);                                         // top edge
    EXPECT_LT (image.getPixelAt (200, 15).getBrightness(), 0.3f);
    EXPECT_LT (image.getPixelAt (200, 5).getAlpha(), 10);                                           // caption strip, between letters
}
