#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

// Colours of the read-only text view: black text, lilac selection, black scroll-bar thumbs
// on a transparent track.
class JuceDialogCodeEditorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    JuceDialogCodeEditorLookAndFeel();
    ~JuceDialogCodeEditorLookAndFeel() override;
};
