#include "MainControlSection.h"

MainControlSection::MainControlSection (PluginProcessorEditor&)
{
    setInterceptsMouseClicks (false, false);
}

MainControlSection::~MainControlSection() = default;
