#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "AdManager.h"

// Advertisement panel over the splash. Not built yet: it draws nothing and, since its manager
// never finds an advertisement, never calls onReady.
class AdComponent : public juce::Component
{
public:
    AdComponent();
    ~AdComponent() override;

    static inline const juce::Rectangle<int> designBounds { 0, 0, 742, 446 };

    std::unique_ptr<AdManager> manager;
    std::function<void()> onClose;
    std::function<void()> onReady;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdComponent)
};
