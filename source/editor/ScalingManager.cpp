#include "ScalingManager.h"

#include <cmath>

const juce::String ScalingManager::settingsKey ("uiScale");

ScalingManager::ScalingManager()
{
    const auto stored = settings.getValue (settingsKey);

    if (stored.isEmpty())
    {
        setScale (1.0f);
        return;
    }

    requestedScale = appliedScale = parseStoredScale (stored);
}

ScalingManager::~ScalingManager() = default;

float ScalingManager::parseStoredScale (const juce::String& text)
{
    const float value = text.getFloatValue();

    if (std::abs (value - 1.0f) <= 0.001f)
        return 1.0f;

    if (std::abs (value - 1.5f) <= 0.001f)
        return 1.5f;

    return 1.0f;
}

void ScalingManager::setScale (float scale)
{
    settings.setValue (settingsKey, juce::String (scale));
    requestedScale = scale;
    appliedScale = scale;
}
