#pragma once

#include <juce_core/juce_core.h>

// A number typed into a dialog: an optional sign, digits, and optionally a decimal point
// ('.' or ',') followed by at least one digit. No exponent, no inner spaces, no trailing point.
struct ParsedNumber
{
    float value = 0.0f; // meaningful only when valid
    bool valid = false;
};

ParsedNumber parseNumber (const juce::String& text);
