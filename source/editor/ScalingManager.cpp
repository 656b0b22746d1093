/*
 * Loads the stored UI scale when built, accepting only 1.0 or 1.5, and writes each newly set scale
 * back to the settings under one key. Requested and applied scale are set together here.
 */
#include "ScalingManager.h"
#include "NumberText.h"

#include <cmath>

const juce::String ScalingManager::settingsKey ("uiScale");

ScalingManager::ScalingManager()
{
    const auto stored = settings.getValue (settingsKey);

    // With no stored value, 1.0 is stored as well as used.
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
    // Read exactly: an exponent too long for JUCE's conversion reads as the number it is.
    const double number = NumberText::readLeading (text);

    // This also rejects NaN, since every comparison with it is false; "3" and non-numbers give
    // 1.0, "1.4996" gives 1.5 and "1.25" gives 1.0.
    if (! (std::abs (number) <= 2.0))
        return 1.0f;

    const auto value = (float) number;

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
