/*
 * Returns two fixed literals: the settings key and the client identification text.
 */
#include "AdvertisementTexts.h"

juce::String AdvertisementTexts::getUserValueKey()  { return "instanceId"; }
juce::String AdvertisementTexts::getClientText()    { return "marblequay-dunmoore"; }
