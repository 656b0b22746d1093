/*
 * Builds each product text from the ones before it: the product address extends the maker's, the
 * manual address extends the product's, and the version label puts "v" before the plug-in's
 * version text.
 */
#include "ProductTexts.h"

#include "PresetManager.h"

juce::String ProductTexts::getMakerAddress()          { return "https://quenlarch.example.com"; }
juce::String ProductTexts::getProductAddress()        { return getMakerAddress() + "/marblequay-dunmoore"; }
juce::String ProductTexts::getManualAddress()         { return getProductAddress() + "/manual"; }
juce::String ProductTexts::getDefaultInfobarMessage() { return "Discover more Marblequay plug-ins by Quenlarch."; }
juce::String ProductTexts::getInfobarLinkSource()     { return "infobar"; }
juce::String ProductTexts::getVersionText()           { return "v" + getPluginVersionText(); }
