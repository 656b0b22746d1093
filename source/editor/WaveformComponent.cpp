#include "WaveformComponent.h"

WaveformComponent::WaveformComponent (LevelHistory&)
{
    setInterceptsMouseClicks (false, false);
}

WaveformComponent::~WaveformComponent() = default;
