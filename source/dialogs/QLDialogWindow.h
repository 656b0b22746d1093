#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

#include "JuceDialogCustomLookAndFeel.h"

class SvgButton;

// Common base of the modal dialogs: a white alert window drawn at the editor's scale, whose
// plain Return clicks the dialog's main button. Escape is left to juce::AlertWindow, which
// ignores it once setEscapeKeyCancels (false) was called.
class QLDialogWindow : public juce::AlertWindow
{
public:
    QLDialogWindow (const juce::String& title, const juce::String& message, juce::Component* associated);
    ~QLDialogWindow() override;

    void visibilityChanged() override;
    float getDesktopScaleFactor() const override;
    bool keyPressed (const juce::KeyPress& key) override;

    // Adds the dialog's components; called once, after the callbacks and the initial value are set.
    virtual void createComponents() = 0;

    // Installs the dialog's look-and-feels on itself and on the children that have their own.
    virtual void installLookAndFeels();

    // The button that a plain Return clicks.
    virtual SvgButton* getReturnButton() const = 0;

    static constexpr int dialogWidth = 500;
    static constexpr float buttonFontHeight = 14.0f;

    JuceDialogCustomLookAndFeel dialogLookAndFeel;
    float scale = 1.0f;
    juce::Font buttonFont;

protected:
    // Run first in every dialog's destructor, while all its members still exist: takes the
    // components out of the alert window's lists and clears every look-and-feel the dialog
    // owns from the children named and from the dialog itself.
    void releaseComponents (std::initializer_list<juce::Component*> childrenWithOwnLookAndFeel = {});

    static bool isClickable (const juce::Component* button);
    static bool isPlainReturn (const juce::KeyPress& key);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QLDialogWindow)
};
