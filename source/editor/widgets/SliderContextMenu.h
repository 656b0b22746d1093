#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The small dark menu of a value button: "Edit Value" (when an edit action is given) and
// "Reset Value". Only used through show(); there are no instances.
class SliderContextMenu
{
public:
    // Shared by every open menu; each open menu holds a reference, so the look-and-feel
    // always outlives the menu windows that use it.
    class LookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        LookAndFeel();
        ~LookAndFeel() override;

    private:
        JUCE_DECLARE_NON_COPYABLE (LookAndFeel)
    };

    // Opens the menu at the mouse position, owned by target. The menu closes without
    // running anything when target is deleted while it is open.
    static void show (juce::Component* target, std::function<void()> onReset, std::function<void()> onEdit);

    // The menu's items, without its look-and-feel.
    static juce::PopupMenu buildMenu (std::function<void()> onReset, std::function<void()> onEdit);

    SliderContextMenu() = delete;
};
