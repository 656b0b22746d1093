#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "SettingsMenuLookAndFeel.h"

class PluginProcessorEditor;

// The settings pop-up: licence, manual, presets, the processing effects, the spin-down engine
// and the editor size. Built afresh on every opening; each action does nothing once the menu
// object is gone. Never shown itself.
class SettingsMenu : public juce::Component
{
public:
    explicit SettingsMenu (PluginProcessorEditor& editor);
    ~SettingsMenu() override;

    // Opens the menu at the mouse, growing upwards from the target.
    void showMenu (juce::Component* target);

    juce::PopupMenu buildPopupMenu();

    bool isMenuOpen() const noexcept { return openMenus > 0; }

    static inline const juce::Colour enableItemColour { 0xffff0000 };

    PluginProcessorEditor& editor;
    SettingsMenuLookAndFeel lookAndFeel;

private:
    juce::PopupMenu buildPresetMenu();
    juce::PopupMenu buildEffectsMenu();
    juce::PopupMenu buildSpindownEngineMenu();
    juce::PopupMenu::Item makeScaleItem();

    // An action that runs only while this menu object lives.
    std::function<void()> guarded (std::function<void (SettingsMenu&)> action);

    void setSpindownEngine (int engine);
    void dismissOwnWindows();

    int openMenus = 0;   // shown and not yet closed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsMenu)
};
