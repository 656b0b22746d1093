#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An invisible 5 x 5 gap at the top of a dialog's list of components.
class JuceDialogCustomLookAndFeelWhiteSpacerComponent : public juce::Component
{
public:
    JuceDialogCustomLookAndFeelWhiteSpacerComponent();

    void paint (juce::Graphics& g) override;

    static constexpr int size = 5;
};
