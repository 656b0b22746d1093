#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "AdManager.h"
#include "Fonts.h"
#include "editor/widgets/SvgButton.h"

// Advertisement card over the splash: background, badge, lettering, the advertisement's image and
// one line of copy with a bold part, and either a wide close button or a small close button beside
// a link button. Paints nothing until its manager has an advertisement ready.
class AdComponent : public juce::Component
{
public:
    AdComponent();
    ~AdComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static inline const juce::Rectangle<int> designBounds { 0, 0, 742, 446 };
    static constexpr float cardWidth = 522.0f;
    static constexpr float cardHeight = 443.0f;

    bool isAdReady() const noexcept { return adReady; }

    std::unique_ptr<AdManager> manager;
    std::function<void()> onClose;
    std::function<void()> onReady;

private:
    void createButtons();
    void layoutButtons();
    void closeAdvertisement();
    void openLink();
    bool hasUsableLink() const;

    juce::SharedResourcePointer<Fonts> fonts;

    std::unique_ptr<juce::Drawable> closeImage;
    std::unique_ptr<juce::Drawable> closeHoverImage;
    std::unique_ptr<juce::Drawable> badgeIcon;
    std::unique_ptr<juce::Drawable> logoLettering;
    juce::Image background;
    std::unique_ptr<juce::Drawable> smallCloseImage;
    std::unique_ptr<juce::Drawable> smallCloseHoverImage;
    std::unique_ptr<juce::Drawable> linkImage;
    std::unique_ptr<juce::Drawable> linkHoverImage;
    std::unique_ptr<SvgButton> closeButton;
    std::unique_ptr<SvgButton> closeButtonSmall;
    std::unique_ptr<SvgButton> linkButton;
    bool adReady = false;
    juce::Font boldFont;
    juce::Font regularFont;
    juce::Font lightFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdComponent)
};
