#include "StretchSection.h"

StretchSection::StretchSection (PluginProcessorEditor&)
{
    setInterceptsMouseClicks (false, false);
}

StretchSection::~StretchSection() = default;
