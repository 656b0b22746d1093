#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "Fonts.h"
#include "SettingsMenu.h"
#include "editor/widgets/SvgButton.h"

class PluginProcessorEditor;

// Bar along the bottom of the editor. Its centre shows the posted help text, else the playback
// description, else the default message, which is a link to the product page. The version label
// at the left hands out one-liners on hover; the logo at the right opens the settings menu,
// copies the diagnostics text (Shift) or takes a screenshot (Alt).
class Infobar : public juce::Component,
                private juce::Timer
{
public:
    explicit Infobar (PluginProcessorEditor& editor);
    ~Infobar() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The text the help text, the playback description and the default message give now.
    juce::String getShownText() const;
    const juce::String& getDisplayedText() const noexcept { return displayedText; }
    bool isDefaultMessageShown() const;
    bool isLinkHovered() const noexcept { return linkHovered; }

    // Where a text sits on the bar: its width plus 20, centred, the full height.
    juce::Rectangle<int> getLinkArea (const juce::String& text) const;

    // The logo's click by the modifier keys held: Shift copies the diagnostics text, else Alt
    // takes a screenshot, else the settings menu opens.
    void performSettingsGesture (juce::ModifierKeys mods);

    // Shows the build date while the logo is hovered with Shift held.
    void updateBuildDateHint (bool logoHovered, bool shiftDown, bool ctrlDown);

    void showNextOneLiner();
    static const juce::StringArray& getOneLiners();

    SettingsMenu& getSettingsMenu() noexcept { return *settingsMenu; }
    SvgButton& getLogoButton() noexcept { return *logoButton; }
    SvgButton& getVersionButton() noexcept { return *versionButton; }

    static inline const juce::Rectangle<int> designBounds { 0, 417, 742, 28 };
    static inline const juce::Colour backgroundColour { 0xff1f1f1f };
    static inline const juce::Colour textColour { 0xffe6e6e8 };
    static inline const juce::Colour versionColour { 0xff878787 };

    static constexpr int textBoxWidth = 550;
    static constexpr int textBoxHeight = 50;

    PluginProcessorEditor& editor;

private:
    void timerCallback() override;
    void createButtons();
    void rebuildVersionImage();
    void setLinkHovered (bool shouldBeHovered);
    void showSettingsHoverText();

    bool buildDateShown = false;
    juce::String customMessage;
    juce::String playbackText;
    juce::String displayedText;
    juce::String versionText;
    bool linkHovered = false;
    bool logoHovered = false;

    juce::SharedResourcePointer<Fonts> fonts;
    juce::Font messageFont;
    juce::Font versionFont;

    std::unique_ptr<SettingsMenu> settingsMenu;
    std::unique_ptr<juce::Drawable> logoImage, logoHoverImage;
    std::unique_ptr<juce::DrawableText> versionImage;
    std::unique_ptr<SvgButton> logoButton;
    std::unique_ptr<SvgButton> versionButton;

    int oneLinerIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Infobar)
};
