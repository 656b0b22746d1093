/*
 * Checks how SliderContextMenu builds its items from two callbacks, the colours of its shared
 * look-and-feel, and how a shown menu ends when its owner is deleted or it is dismissed. The
 * helpers read only the top level of a built menu. Opening and closing are observed through the
 * modal component count against a baseline, and testenv pumping delivers results the menu posts.
 */
#include <gtest/gtest.h>

#include "editor/widgets/SliderContextMenu.h"
#include "TestEnvironment.h"

namespace
{
juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().text);

    return texts;
}

// Runs every matching item that has an action; a missing item does nothing, so tests check their
// counters instead.
void runItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action != nullptr)
            it.getItem().action();
}

// While open, the menu window is one modal component, so comparing with a count taken before
// showing tells open from closed.
int openModalCount()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}
} // namespace

TEST (SliderContextMenu, ListsEditOnlyWithAnEditActionThenReset)
{
    struct Case { const char* name; bool withEdit; juce::StringArray expected; };

    const Case cases[] = {
        { "with edit", true, { "Edit Value", "Reset Value" } },
        { "without edit", false, { "Reset Value" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int resets = 0, edits = 0;
        // Left empty in the "without edit" case, which drops Edit Value. runItem on that text then
        // finds nothing and edits stays 0.
        std::function<void()> edit;

        if (c.withEdit)
            edit = [&] { ++edits; };

        const auto menu = SliderContextMenu::buildMenu ([&] { ++resets; }, edit);
        EXPECT_EQ (itemTexts (menu), c.expected);

        runItem (menu, "Reset Value");
        EXPECT_EQ (resets, 1);
        EXPECT_EQ (edits, 0);

        runItem (menu, "Edit Value");
        EXPECT_EQ (resets, 1);
        EXPECT_EQ (edits, c.withEdit ? 1 : 0);
    }

    // No expectation follows: the case passes as long as running the item returns.
    const auto noReset = SliderContextMenu::buildMenu (nullptr, nullptr);
    runItem (noReset, "Reset Value");   // an empty reset gives an item that does nothing
}

TEST (SliderContextMenu, SharedLookAndFeelUsesTheMenuColours)
{
    // SharedResourcePointer hands every holder the same instance, so these colours apply to every
    // slider menu using it.
    juce::SharedResourcePointer<SliderContextMenu::LookAndFeel> lf;
    EXPECT_EQ (lf->findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff292a2d));
    EXPECT_EQ (lf->findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xff4b4c4f));
    EXPECT_EQ (lf->findColour (juce::PopupMenu::headerTextColourId), juce::Colour (0xff555555));
    EXPECT_EQ (lf->findColour (juce::PopupMenu::textColourId), juce::Colours::white);
}

TEST (SliderContextMenu, DeletingTheOwnerWhileTheMenuIsOpenClosesItAtOnceAndRunsNothing)
{
    // The baseline lets the test run even if other modal components already exist.
    const int before = openModalCount();
    int runs = 0;

    auto owner = std::make_unique<juce::Component>();
    owner->setBounds (10, 10, 120, 40);
    SliderContextMenu::show (owner.get(), [&] { ++runs; }, [&] { ++runs; });
    ASSERT_EQ (openModalCount(), before + 1) << "the menu is open";
    // Index 0 is the topmost modal component, the menu just shown. The SafePointer turns null once
    // the window is deleted, which the later pumpUntil waits for.
    juce::Component::SafePointer<juce::Component> window (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (window->isVisible());

    owner.reset();
    // Checked right after the reset, with no message handled in between.
    EXPECT_FALSE (window->isVisible()) << "closed by the owner's deletion, before any message runs";
    EXPECT_FALSE (window->isCurrentlyModal());

    EXPECT_TRUE (testenv::pumpUntil ([&] { return window == nullptr; })) << "the window is deleted";
    EXPECT_TRUE (testenv::waitForTimers()); // and what its closing posted has run
    EXPECT_EQ (openModalCount(), before);
    // Neither callback ran, even after the posted messages were handled.
    EXPECT_EQ (runs, 0);
}

TEST (SliderContextMenu, DismissingTheMenuRunsNeitherAction)
{
    const int before = openModalCount();
    int runs = 0;
    juce::Component owner;
    owner.setBounds (10, 10, 120, 40);

    // At once: an open menu closes itself at its first look when no window of the process has
    // the keyboard focus (as under the test display).
    SliderContextMenu::show (&owner, [&] { ++runs; }, [&] { ++runs; });
    // Returns true because a menu was open to dismiss.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

    // The menu's outcome is delivered by a posted message.
    EXPECT_TRUE (testenv::pumpUntil ([&] { return openModalCount() == before; }));
    EXPECT_TRUE (testenv::waitForTimers());
    EXPECT_EQ (openModalCount(), before);
    // A dismissed menu delivers no item, so neither callback runs.
    EXPECT_EQ (runs, 0);
}
