#include "TopSection.h"

TopSection::TopSection (PluginProcessorEditor&)
{
    setInterceptsMouseClicks (false, false);
}

TopSection::~TopSection() = default;
