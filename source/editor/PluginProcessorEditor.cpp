#include "PluginProcessorEditor.h"
#include "PluginProcessor.h"

PluginProcessorEditor::PluginProcessorEditor (PluginProcessor& owner)
    : juce::AudioProcessorEditor (owner), processor (owner)
{
    setSize (baseWidth, baseHeight);
}

PluginProcessorEditor::~PluginProcessorEditor() = default;

void PluginProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1f22));
    g.setColour (juce::Colours::white);
    g.setFont (20.0f);
    g.drawText (processor.getName(), getLocalBounds(), juce::Justification::centred);
}
