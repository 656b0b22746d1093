#include "MainSection.h"

MainSection::MainSection (PluginProcessorEditor&)
{
    setInterceptsMouseClicks (false, false);
}

MainSection::~MainSection() = default;
