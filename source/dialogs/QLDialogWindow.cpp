#include "QLDialogWindow.h"

#include "Fonts.h"
#include "editor/widgets/SvgButton.h"

QLDialogWindow::QLDialogWindow (const juce::String& title, const juce::String& message, juce::Component* associated)
    : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, associated),
      buttonFont (Fonts::make (Fonts::sofiaSansLight(), buttonFontHeight))
{
}

QLDialogWindow::~QLDialogWindow()
{
    releaseComponents();
}

void QLDialogWindow::releaseComponents (std::initializer_list<juce::Component*> childrenWithOwnLookAndFeel)
{
    // Hidden first, so that the layouts below do not move a window that is about to go.
    setVisible (false);

    for (auto* child : childrenWithOwnLookAndFeel)
        if (child != nullptr)
            child->setLookAndFeel (nullptr);

    // The alert window keeps raw pointers to its custom components and lays them out again
    // whenever its look-and-feel changes, so they leave its lists before anything is deleted.
    while (getNumCustomComponents() > 0)
        removeCustomComponent (getNumCustomComponents() - 1);

    setLookAndFeel (nullptr);
}

void QLDialogWindow::installLookAndFeels()
{
    setLookAndFeel (&dialogLookAndFeel);
}

void QLDialogWindow::visibilityChanged()
{
    if (isVisible())
        resized();
}

float QLDialogWindow::getDesktopScaleFactor() const
{
    return scale * juce::Desktop::getInstance().getGlobalScaleFactor();
}

bool QLDialogWindow::keyPressed (const juce::KeyPress& key)
{
    if (isPlainReturn (key))
    {
        if (auto* button = getReturnButton(); isClickable (button))
            button->triggerClick();

        return true;
    }

    return juce::AlertWindow::keyPressed (key);
}

bool QLDialogWindow::isClickable (const juce::Component* button)
{
    return button != nullptr && button->isVisible() && button->isEnabled();
}

bool QLDialogWindow::isPlainReturn (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return key.getKeyCode() == juce::KeyPress::returnKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && ! mods.isAltDown();
}
