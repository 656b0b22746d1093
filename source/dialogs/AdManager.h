#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

#include "AdEndpoint.h"
#include "AsyncImageFetcher.h"
#include "AsyncWebFetcher.h"
#include "SettingsManager.h"

// Fetches one advertisement and its image, tells the panel when it is ready and reports the
// view when the panel closes. Hidden component, so that callbacks can hold safe pointers to it.
// Every operation and callback runs on the message thread.
class AdManager : public juce::Component
{
public:
    AdManager();
    ~AdManager() override;

    void fetchAdvertisement();
    void fetchImageFromUrl();
    void registerAdView();

    // The fields of one advertisement reply.
    struct Reply
    {
        juce::String adPublicId, adCopy, adCopyHighlighted, imageUrl, linkUrl, linkButtonText;
    };

    // A reply that is a JSON object with properties, within the size and nesting limits.
    static std::optional<Reply> parseReply (const juce::String& text);

    static constexpr size_t maxReplyBytes = 64 * 1024;
    static constexpr int maxNestingDepth = 16;
    static constexpr int maxCopyLength = 200;
    static constexpr int maxButtonTextLength = 40;
    static constexpr int maxIdLength = 128;
    static constexpr int maxAddressLength = 2048;

    // Request texts.
    static inline const juce::String advertisementMethod { AsyncWebFetcher::postMethod };
    static inline const juce::String clientFieldName { "client" };
    static inline const juce::String userFieldName { "user" };
    static inline const juce::String adIdFieldName { "ad_public_id" };

    const AdEndpoint& getEndpoint() const noexcept { return endpoint; }

    SettingsManager settings;
    std::unique_ptr<AsyncWebFetcher> requestFetcher;
    std::unique_ptr<AsyncImageFetcher> imageFetcher;
    std::unique_ptr<AsyncWebFetcher> viewFetcher;

    std::function<void (juce::String)> onAdvertisementReply;
    std::function<void (juce::Image)> onImage;
    std::function<void (juce::String)> onViewReply;
    std::function<void()> onReady;

    juce::String adPublicId;
    juce::String adCopy;
    juce::String adCopyHighlighted;
    juce::String imageUrl;
    juce::Image image;
    juce::String linkUrl;
    juce::String linkButtonText;

private:
    void applyAdvertisementReply (const juce::String& reply);

    AdEndpoint endpoint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdManager)
};
