/*
 * Declares the abstract base for full screens: each subclass must paint, lay itself out and
 * implement the prepare, release and focus hooks.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A full screen of the interface.
class ScreenInterface : public juce::Component
{
public:
    ScreenInterface();
    ~ScreenInterface() override;

    void paint (juce::Graphics& g) override = 0;
    void resized() override = 0;

    virtual void prepareScreen() = 0;
    virtual void releaseScreen() = 0;
    virtual void focusScreen() = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (ScreenInterface)
};
