/*
 * Shows an advertisement card centred in the component, drawn from embedded images and from what
 * an AdManager supplies. The constructor builds the button backgrounds, fonts and three hidden
 * buttons, then hooks the manager's onReady. That callback sets adReady, lays out the buttons and
 * passes onReady on to the owner. Until then paint draws nothing and resized skips layout.
 * Clicking a close button registers the view with the manager, clears adReady and calls onClose,
 * while the link button opens the manager's URL through its endpoint's launcher.
 */
#include "AdComponent.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
const juce::Colour black (0xff000000);
const juce::Colour linkColour (0xfff2b708);

// createFromImageData gives nullptr on unreadable data, which is why paint checks both drawables
// before drawing.
std::unique_ptr<juce::Drawable> loadSvg (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}

// Empty text skips the glyph layout. Otherwise the line's bounding box, whitespace included, is
// rounded up so that drawText's box is never narrower than the text.
int textWidth (const juce::String& text, const juce::Font& font)
{
    if (text.isEmpty())
        return 0;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
}
} // namespace

AdComponent::AdComponent() : manager (std::make_unique<AdManager>())
{
    // The single close button is 211 × 26. The small pair is 127 × 26 each, so side by side with a
    // 15 px gap they span 269.
    closeImage = createRoundedButtonBackground (211.0f, 26.0f, 2.0f, black, juce::Colours::transparentBlack, 0.0f);
    closeHoverImage = createRoundedButtonBackground (211.0f, 26.0f, 2.0f, getHoverColour (black), juce::Colours::transparentBlack, 0.0f);
    badgeIcon = loadSvg (BinaryData::ad_new_icon_svg, BinaryData::ad_new_icon_svgSize);
    logoLettering = loadSvg (BinaryData::large_logo_name_svg, BinaryData::large_logo_name_svgSize);
    background = juce::ImageFileFormat::loadFrom (BinaryData::ad_background_png, (size_t) BinaryData::ad_background_pngSize);
    smallCloseImage = createRoundedButtonBackground (127.0f, 26.0f, 2.0f, black, juce::Colours::transparentBlack, 0.0f);
    smallCloseHoverImage = createRoundedButtonBackground (127.0f, 26.0f, 2.0f, getHoverColour (black), juce::Colours::transparentBlack, 0.0f);
    linkImage = createRoundedButtonBackground (127.0f, 26.0f, 2.0f, linkColour, juce::Colours::transparentBlack, 0.0f);
    linkHoverImage = createRoundedButtonBackground (127.0f, 26.0f, 2.0f, getHoverColour (linkColour), juce::Colours::transparentBlack, 0.0f);

    boldFont = Fonts::make (fonts->bold(), 23.0f);
    regularFont = Fonts::make (fonts->regular(), 23.0f);
    lightFont = Fonts::make (fonts->light(), 14.0f);

    createButtons();
    setInterceptsMouseClicks (true, true);

    // The manager's callback may come after this component is gone; the SafePointer then yields
    // null and the callback does nothing.
    juce::Component::SafePointer<AdComponent> safeThis (this);
    manager->onReady = [safeThis]
    {
        if (auto* self = safeThis.getComponent())
        {
            self->adReady = true;
            self->layoutButtons();

            if (self->onReady)
                self->onReady();
        }
    };
}

AdComponent::~AdComponent()
{
    // The manager's workers end before the buttons and images go.
    manager.reset();
}

void AdComponent::createButtons()
{
    juce::Component::SafePointer<AdComponent> safeThis (this);
    // Both actions go through a SafePointer, so a click delivered after destruction is ignored.
    auto close = [safeThis]
    {
        if (auto* self = safeThis.getComponent())
            self->closeAdvertisement();
    };
    auto link = [safeThis]
    {
        if (auto* self = safeThis.getComponent())
            self->openLink();
    };

    // addChildComponent adds each button without making it visible; layoutButtons alone decides
    // which ones appear.
    auto make = [this] (const juce::String& name, const juce::String& label, const juce::Drawable& image,
                        const juce::Drawable& hover, std::function<void()> onClick, const juce::String& id)
    {
        auto button = std::make_unique<SvgButton> (name, label, image, lightFont, 14.0f, juce::Colours::white,
                                                   0.0f, 0.0f, false, std::move (onClick), 0.0f);
        button->setComponentID (id);
        button->setHoverImage (hover);
        addChildComponent (*button);
        return button;
    };

    closeButton = make ("Close Button", "Close", *closeImage, *closeHoverImage, close, "adCloseButton");
    closeButtonSmall = make ("Close Button Small", "Close", *smallCloseImage, *smallCloseHoverImage, close, "adCloseButtonSmall");
    linkButton = make ("Ad Link Button", {}, *linkImage, *linkHoverImage, link, "adLinkButton");
}

bool AdComponent::hasUsableLink() const
{
    // A link counts only with a non-empty URL and label and a launcher that accepts the URL;
    // otherwise the layout falls back to the single close button.
    const auto& launcher = manager->getEndpoint().launcher;
    return manager->linkUrl.isNotEmpty() && manager->linkButtonText.isNotEmpty()
           && launcher != nullptr && launcher->accepts (manager->linkUrl);
}

void AdComponent::layoutButtons()
{
    // Top-left of the card centred in the component. Every element below is centred on the column
    // x0 + 261.
    const float x0 = ((float) getWidth() - cardWidth) / 2.0f;
    const float y0 = ((float) getHeight() - cardHeight) / 2.0f;

    if (hasUsableLink())
    {
        const auto w = (float) getDrawableWidth (*smallCloseImage);
        const auto h = (float) getDrawableHeight (*smallCloseImage);
        // The pair is centred as one group: with w = 127 it spans 2·127 + 15 = 269, so it starts
        // 134.5 left of the centre column.
        const float x = x0 + 261.0f - (2.0f * w + 15.0f) / 2.0f;
        const float y = y0 + cardHeight - h - 28.5f;

        closeButtonSmall->setBounds ((int) x, (int) y, (int) w, (int) h);
        linkButton->setBounds ((int) (x + w + 15.0f), (int) y, (int) w, (int) h);
        linkButton->setText (manager->linkButtonText);
        closeButtonSmall->setVisible (true);
        linkButton->setVisible (true);
    }
    else
    {
        const auto w = (float) getDrawableWidth (*closeImage);
        const auto h = (float) getDrawableHeight (*closeImage);
        closeButton->setBounds ((int) (x0 + 261.0f - w / 2.0f), (int) (y0 + cardHeight - h - 28.5f), (int) w, (int) h);
        closeButton->setVisible (true);
    }
}

// Layout waits for the ad, because hasUsableLink depends on data the manager fills in before
// onReady.
void AdComponent::resized()
{
    if (adReady)
        layoutButtons();
}

void AdComponent::paint (juce::Graphics& g)
{
    if (! adReady)
        return;

    const float x0 = ((float) getWidth() - cardWidth) / 2.0f;
    const float y0 = ((float) getHeight() - cardHeight) / 2.0f;

    if (background.isValid())
        g.drawImageAt (background, (int) x0, (int) y0);

    if (badgeIcon != nullptr)
        badgeIcon->draw (g, 1.0f, juce::AffineTransform::translation (x0 + 40.0f, y0 + 38.5f));

    if (logoLettering != nullptr)
    {
        const auto bounds = logoLettering->getDrawableBounds().transformedBy (logoLettering->getTransform());
        logoLettering->draw (g, 1.0f, juce::AffineTransform::translation (x0 + 261.0f - bounds.getWidth() / 2.0f, y0 + 58.5f));
    }

    // Centred on the card point (261, 255.5), since 221.5 + 34 gives the vertical centre.
    const auto& image = manager->image;

    if (image.isValid())
        g.drawImageAt (image, (int) (x0 + 261.0f - (float) image.getWidth() / 2.0f),
                       (int) (y0 + 221.5f - (float) image.getHeight() / 2.0f + 34.0f));

    // The copy as one centred line, its highlighted part in bold.
    const auto& copy = manager->adCopy;
    auto highlight = manager->adCopyHighlighted;
    // An empty highlight leaves index 0, so before is empty and the whole copy falls into after. A
    // highlight not found (-1) is dropped the same way. Example: copy "Try X now" with highlight
    // "X" gives index 4, before "Try ", after " now".
    int index = highlight.isEmpty() ? 0 : copy.indexOf (highlight);

    if (index < 0)
    {
        highlight = {};
        index = 0;
    }

    const auto before = copy.substring (0, index);
    const auto after = copy.substring (index + highlight.length());

    const int w1 = textWidth (before, regularFont);
    const int w2 = textWidth (highlight, boldFont);
    const int w3 = textWidth (after, regularFont);
    // The three widths are summed to centre the whole line, then each part is drawn left-justified
    // at the running x.
    const float x = x0 + 261.0f - (float) (w1 + w2 + w3) / 2.0f;
    const int y = (int) (y0 + 128.5f);

    g.setColour (black);
    g.setFont (regularFont);
    g.drawText (before, (int) x, y, w1, 23, juce::Justification::left, false);
    g.setFont (boldFont);
    g.drawText (highlight, (int) (x + (float) w1), y, w2, 23, juce::Justification::left, false);
    g.setFont (regularFont);
    g.drawText (after, (int) (x + (float) (w1 + w2)), y, w3, 23, juce::Justification::left, false);
}

void AdComponent::closeAdvertisement()
{
    // The view is registered before adReady is cleared and before the owner hears onClose.
    manager->registerAdView();
    adReady = false;

    if (onClose)
        onClose();
}

void AdComponent::openLink()
{
    // Without a launcher the click does nothing.
    if (auto launcher = manager->getEndpoint().launcher)
        launcher->open (manager->linkUrl);
}
