#include "AdComponent.h"

AdComponent::AdComponent() : manager (std::make_unique<AdManager>())
{
    setInterceptsMouseClicks (true, true);

    juce::Component::SafePointer<AdComponent> safeThis (this);
    manager->onReady = [safeThis]
    {
        if (auto* self = safeThis.getComponent())
            if (self->onReady)
                self->onReady();
    };
}

AdComponent::~AdComponent() = default;
