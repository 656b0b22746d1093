#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "SettingsManager.h"

// The requested UI scale, kept in the settings file, and the scale in use. Never shown.
class ScalingManager : public juce::Component
{
public:
    ScalingManager();
    ~ScalingManager() override;

    // Stores the scale and uses it; the editor applies it to the window afterwards.
    void setScale (float scale);

    // Scale of a stored text: 1.0 or 1.5 within 0.001, anything else 1.0.
    static float parseStoredScale (const juce::String& text);

    static const juce::String settingsKey;

    SettingsManager settings;
    float requestedScale = 1.0f;
    float appliedScale = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalingManager)
};
