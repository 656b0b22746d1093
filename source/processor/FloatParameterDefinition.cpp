/*
 * Creates a JUCE float parameter from a definition: versioned ID, linear range (skew 1) stepping
 * by interval, and the default value.
 */
#include "FloatParameterDefinition.h"

std::unique_ptr<juce::AudioParameterFloat> FloatParameterDefinition::create() const
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint }, name,
                                                        juce::NormalisableRange<float> (start, end, interval, 1.0f),
                                                        defaultValue);
}
