/*
 * Builds the settings pop-up anew at each opening, from the processor's current models and the
 * editor's preset manager, and shows it asynchronously at the mouse. Every item action is wrapped
 * by guarded, which checks a safe pointer to this menu before touching the editor, so a click
 * arriving after the menu object is deleted does nothing. Actions set request flags on the
 * processor, call the editor, or change the spin-down engine or scale directly. openMenus counts
 * menus shown and not yet closed; the destructor uses it to dismiss windows still drawn with this
 * menu's look-and-feel.
 */
#include "SettingsMenu.h"

#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"
#include "PresetManager.h"
#include "ProductTexts.h"

SettingsMenu::SettingsMenu (PluginProcessorEditor& owner) : editor (owner) {}

SettingsMenu::~SettingsMenu()
{
    // Skipped once every shown menu has reported its close.
    if (openMenus > 0)
        dismissOwnWindows();
}

void SettingsMenu::dismissOwnWindows()
{
    // This menu's windows, and only they, use its look-and-feel, which they would outlive. They
    // are taken off it, hidden (a hidden menu window ignores the mouse and its timers) and out of
    // the modal state; JUCE then deletes them as after any dismissal. Menus of other editors in
    // the process stay open.
    auto& desktop = juce::Desktop::getInstance();
    juce::Array<juce::Component::SafePointer<juce::Component>> windows;

    // Collected before any is changed, and held by safe pointer, so a window deleted while an
    // earlier one is dismissed is skipped.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); window != nullptr && &window->getLookAndFeel() == &lookAndFeel)
            windows.add (window);

    for (auto& window : windows)
    {
        if (auto* w = window.getComponent())
        {
            w->setLookAndFeel (nullptr);
            w->setVisible (false);
            w->exitModalState (0);
        }
    }
}

// The menu is passed to the action rather than captured, so an action must reach the editor only
// through that argument.
std::function<void()> SettingsMenu::guarded (std::function<void (SettingsMenu&)> action)
{
    return [self = juce::Component::SafePointer<SettingsMenu> (this), action = std::move (action)]
    {
        if (auto* menu = self.getComponent())
            action (*menu);
    };
}

void SettingsMenu::showMenu (juce::Component* target)
{
    // A 1 x 1 area: JUCE applies the preferred direction only to a non-empty target area.
    const auto mouse = juce::Desktop::getInstance().getMousePosition();
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (target)
                             .withTargetScreenArea ({ mouse.x, mouse.y, 1, 1 })
                             .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::upwards);

    // Counted before showing; the close callback decrements only if the menu still exists.
    ++openMenus;
    buildPopupMenu().showMenuAsync (options, [self = juce::Component::SafePointer<SettingsMenu> (this)] (int)
    {
        if (auto* menu = self.getComponent())
            --menu->openMenus;
    });
}

juce::PopupMenu SettingsMenu::buildPopupMenu()
{
    // While the editor spins down, loading presets and choosing the engine are disabled; the other
    // items stay enabled.
    const bool spinning = editor.isSpinningDown();

    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);

    menu.addItem ("View Licence Agreement", guarded ([] (SettingsMenu& m)
    {
        // The action only raises the processor's request flag.
        m.editor.pluginProcessor.copyrightDialogRequested.store (true);
    }));

    menu.addItem ("View Manual", guarded ([] (SettingsMenu& m)
    {
        m.editor.openWebAddress (ProductTexts::getManualAddress());
    }));

    menu.addSeparator();
    menu.addSubMenu ("Load Preset", buildPresetMenu(), ! spinning);

    menu.addItem ("Save Preset", guarded ([] (SettingsMenu& m)
    {
        m.editor.pluginProcessor.savePresetDialogRequested.store (true);
    }));

    menu.addItem ("View Preset Folder", guarded ([] (SettingsMenu& m) { m.editor.openDataFolder(); }));

    menu.addSeparator();
    menu.addSubMenu ("Pre-Post Processing Effects", buildEffectsMenu(), true);
    menu.addSubMenu ("Spindown Engine", buildSpindownEngineMenu(), ! spinning);

    menu.addSeparator();
    menu.addItem (makeScaleItem());

    return menu;
}

juce::PopupMenu SettingsMenu::buildPresetMenu()
{
    juce::StringArray defaultNames, userNames;

    // Without a preset manager both lists stay empty, so both submenus are disabled.
    if (editor.presetManager != nullptr)
    {
        defaultNames = editor.presetManager->getDefaultPresetNames();
        userNames = editor.presetManager->getPresetNames (userPresetLocation);
    }

    const auto listOf = [this] (const juce::StringArray& names)
    {
        juce::PopupMenu list;

        for (const auto& name : names)
            list.addItem (name, guarded ([name] (SettingsMenu& m) { m.editor.loadPreset (name); }));

        return list;
    };

    juce::PopupMenu presets;
    presets.addSubMenu ("Default Presets", listOf (defaultNames), ! defaultNames.isEmpty());
    presets.addSubMenu ("User Presets", listOf (userNames), ! userNames.isEmpty());
    return presets;
}

juce::PopupMenu SettingsMenu::buildEffectsMenu()
{
    const auto& effects = editor.pluginProcessor.processingEffectsModel;

    const auto makeItem = [this] (bool effectOff, const juce::String& rest, std::function<void (SettingsMenu&)> action)
    {
        // The label offers what a click will do: a disabled effect reads "Enable ..." and takes
        // enableItemColour, an active one reads "Disable ...".
        juce::PopupMenu::Item item ((effectOff ? "Enable " : "Disable ") + rest);
        item.setAction (guarded (std::move (action)));

        if (effectOff)
            item.setColour (enableItemColour);

        return item;
    };

    juce::PopupMenu menu;
    // juce::String (1.5, 1) formats with one decimal place, giving "1.5 dB Reduction (Gain
    // Stage)".
    menu.addItem (makeItem (effects.disableGainReduction.load(), juce::String (1.5, 1) + " dB Reduction (Gain Stage)",
                            [] (SettingsMenu& m) { m.editor.toggleGainStage(); }));
    menu.addItem (makeItem (effects.disableLimiter.load(), "Hard Limiter (Clip Prevention)",
                            [] (SettingsMenu& m) { m.editor.toggleLimiter(); }));
    return menu;
}

juce::PopupMenu SettingsMenu::buildSpindownEngineMenu()
{
    const int engine = editor.pluginProcessor.spindownEngineModel.spindownEngine.load();

    juce::PopupMenu menu;
    // The current engine is ticked; choosing it again changes nothing, because setSpindownEngine
    // returns early.
    menu.addItem ("Varispeed Spindown", true, engine == 0, guarded ([] (SettingsMenu& m) { m.setSpindownEngine (0); }));
    menu.addItem ("Original Spindown", true, engine == 1, guarded ([] (SettingsMenu& m) { m.setSpindownEngine (1); }));
    return menu;
}

void SettingsMenu::setSpindownEngine (int engine)
{
    auto& processor = editor.pluginProcessor;

    // Returning on no change keeps the host from being told of a state change that did not happen.
    if (processor.spindownEngineModel.spindownEngine.load() == engine)
        return;

    processor.spindownEngineModel.spindownEngine.store (engine);
    processor.refreshSerializedInternalState();
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

juce::PopupMenu::Item SettingsMenu::makeScaleItem()
{
    // Any scale not approximately 1.0 counts as scaled up, so the item always offers the other
    // size.
    const bool scaledUp = ! juce::approximatelyEqual (editor.getAppliedScale(), 1.0f);
    const float newScale = scaledUp ? 1.0f : PluginProcessorEditor::largeScale;

    juce::PopupMenu::Item item (scaledUp ? "Scale-down Plugin Dimensions" : "Scale-up Plugin Dimensions");
    // Scaling down is always allowed; scaling up only when the large size fits on the display.
    item.setEnabled (scaledUp || editor.fitsOnDisplay (PluginProcessorEditor::largeScale));
    item.setAction (guarded ([newScale] (SettingsMenu& m)
    {
        // The scale is stored first, then applied by the editor.
        m.editor.scalingManager.setScale (newScale);
        m.editor.applyScale();
    }));
    return item;
}
