#include "DialogsSection.h"

DialogsSection::DialogsSection (PluginProcessorEditor&)
{
    setInterceptsMouseClicks (false, false);
    setSize (designBounds.getWidth(), designBounds.getHeight());
}

DialogsSection::~DialogsSection() = default;
