/*
 * Builds the value menu and opens it with one shared dark look-and-feel. show() opens the menu
 * asynchronously and then tries to find its window so a MenuOwnerWatcher can tie it to the target.
 * The empty async callback holds copies of the look-and-feel pointer and of the watcher's shared
 * slot, so both stay alive as long as that callback does.
 */
#include "editor/widgets/SliderContextMenu.h"

#include <memory>

namespace
{
// Closes an open menu window as soon as the component that owns it is deleted.
class MenuOwnerWatcher : private juce::ComponentListener
{
public:
    MenuOwnerWatcher (juce::Component* ownerToWatch, juce::Component* menuWindow)
        : owner (ownerToWatch), window (menuWindow)
    {
        if (owner != nullptr)
            owner->addComponentListener (this);
    }

    ~MenuOwnerWatcher() override
    {
        if (owner != nullptr)
            owner->removeComponentListener (this);
    }

private:
    // Runs while the owner is being deleted. It stops listening and nulls the owner so the
    // destructor won't touch it. It then takes the window out of its modal state with result 0 and
    // hides it.
    void componentBeingDeleted (juce::Component& component) override
    {
        component.removeComponentListener (this);
        owner = nullptr;

        if (auto* w = window.getComponent())
        {
            w->exitModalState (0);
            w->setVisible (false);
        }
    }

    juce::Component::SafePointer<juce::Component> owner;
    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE (MenuOwnerWatcher)
};
} // namespace

SliderContextMenu::LookAndFeel::LookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff292a2d));
    setColour (juce::PopupMenu::textColourId, juce::Colours::white);
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xff555555));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff4b4c4f));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
}

SliderContextMenu::LookAndFeel::~LookAndFeel() = default;

juce::PopupMenu SliderContextMenu::buildMenu (std::function<void()> onReset, std::function<void()> onEdit)
{
    juce::PopupMenu menu;

    if (onEdit != nullptr)
        menu.addItem ("Edit Value", std::move (onEdit));

    // The reset item is always added; an empty onReset makes it do nothing.
    menu.addItem ("Reset Value", [reset = std::move (onReset)]
    {
        if (reset != nullptr)
            reset();
    });

    return menu;
}

void SliderContextMenu::show (juce::Component* target, std::function<void()> onReset, std::function<void()> onEdit)
{
    juce::SharedResourcePointer<LookAndFeel> lookAndFeel;
    auto menu = buildMenu (std::move (onReset), std::move (onEdit));
    menu.setLookAndFeel (&lookAndFeel.get());

    auto* modalManager = juce::ModalComponentManager::getInstance();
    const int modalsBefore = modalManager->getNumModalComponents();

    auto watcher = std::make_shared<std::unique_ptr<MenuOwnerWatcher>>();

    // The callback keeps the look-and-feel and the watcher alive until the menu window is gone.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target).withMousePosition(),
                        [lookAndFeel, watcher] (int) {});

    // The menu window is found by counting modal components: exactly one new one is taken as the
    // menu, read as the topmost (index 0). With no target, or any other count, the slot stays
    // empty and no watcher is made.
    if (target != nullptr && modalManager->getNumModalComponents() == modalsBefore + 1)
        *watcher = std::make_unique<MenuOwnerWatcher> (target, modalManager->getModalComponent (0));
}
