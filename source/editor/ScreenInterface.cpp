/*
 * Default construction and destruction for the abstract screen base.
 */
#include "ScreenInterface.h"

ScreenInterface::ScreenInterface() = default;
ScreenInterface::~ScreenInterface() = default;
