#include "RealtimeManager.h"
#include "PluginProcessor.h"

RealtimeManager::RealtimeManager (PluginProcessor& owner)
    : processor (owner)
{
}

RealtimeManager::~RealtimeManager() = default;

void RealtimeManager::update()
{
    limiterOff.store (processor.processingEffectsModel.disableLimiter.load());
    rebuildPending.store (false);
}

void RealtimeManager::process (juce::AudioBuffer<float>&)
{
}
