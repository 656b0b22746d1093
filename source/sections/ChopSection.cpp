#include "ChopSection.h"

ChopSection::ChopSection (PluginProcessorEditor&)
{
    setInterceptsMouseClicks (false, false);
}

ChopSection::~ChopSection() = default;
