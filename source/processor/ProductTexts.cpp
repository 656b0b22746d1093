#include "ProductTexts.h"

#include "PresetManager.h"

juce::String ProductTexts::getMakerAddress()          { return "https://marblequay.example.com"; }
juce::String ProductTexts::getProductAddress()        { return getMakerAddress() + "/dunmoore"; }
juce::String ProductTexts::getManualAddress()         { return getMakerAddress() + "/dunmoore/manual"; }
juce::String ProductTexts::getDefaultInfobarMessage() { return "Discover more plug-ins by Marblequay."; }
juce::String ProductTexts::getInfobarLinkSource()     { return "infobar"; }
juce::String ProductTexts::getVersionText()           { return "v" + getPluginVersionText(); }
