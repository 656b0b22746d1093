/*
 * Runs the advertisement flow on the message thread. fetchAdvertisement posts the client and user
 * values, and applyAdvertisementReply parses the reply into the public fields. It then starts
 * fetchImageFromUrl, whose callback stores the image and calls onReady. registerAdView later posts
 * the advertisement id and needs an id from an earlier reply. Each worker reports back through
 * callAsync with a SafePointer, so a callback that arrives after the manager is deleted does
 * nothing.
 */
#include "AdManager.h"

#include "AdvertisementTexts.h"
#include "JsonReplyReader.h"

namespace
{
// Text of a reply property: strings (and, for the copy, numbers) within a length limit.
juce::String readField (const juce::var& object, const char* name, int maxLength, bool allowNumber)
{
    // A missing property comes back as a void var, which fails both tests below and gives an empty
    // text.
    const auto value = object.getProperty (name, {});
    const bool usable = value.isString() || (allowNumber && (value.isInt() || value.isInt64() || value.isDouble()));

    if (! usable)
        return {};

    auto text = value.toString();
    // Text over the limit is dropped rather than cut: 201 characters of ad_copy against
    // maxCopyLength 200 give an empty string.
    return text.length() <= maxLength ? text : juce::String();
}

// Ends a finished worker without ever reaching a forced kill.
template <typename Fetcher>
void finishWorker (std::unique_ptr<Fetcher>& fetcher)
{
    // Each callback that calls this is posted by the worker's run() as its last step, so the wait
    // that has no time limit is short.
    if (fetcher != nullptr && fetcher->isThreadRunning())
        fetcher->abortAndWait();
}
} // namespace

AdManager::AdManager() : endpoint (AdEndpoint::current()) {}

AdManager::~AdManager()
{
    // All three are signalled before any is waited on, so their shutdowns overlap. Each reset
    // below then waits through the fetcher's destructor.
    for (auto* fetcher : { requestFetcher.get(), viewFetcher.get() })
        if (fetcher != nullptr)
            fetcher->abortRequest();

    if (imageFetcher != nullptr)
        imageFetcher->abortRequest();

    requestFetcher.reset();
    viewFetcher.reset();
    imageFetcher.reset();
}

std::optional<AdManager::Reply> AdManager::parseReply (const juce::String& text)
{
    // Measured in UTF-8 bytes, the same unit as the fetch limit: anything over 65536 bytes is
    // refused before parsing.
    if (text.getNumBytesAsUTF8() > maxReplyBytes)
        return std::nullopt;

    // Read by a parser that stops at the nesting limit, never by JUCE's recursive one.
    const auto result = JsonReplyReader::parse (text, maxNestingDepth);

    if (! result.has_value())
        return std::nullopt;

    const auto& parsed = *result;

    auto* object = parsed.getDynamicObject();

    // Rejects non-objects, arrays and an empty object. An object that lacks some fields still
    // gives a Reply whose missing fields are empty.
    if (object == nullptr || parsed.isArray() || object->getProperties().isEmpty())
        return std::nullopt;

    Reply reply;
    reply.adPublicId = readField (parsed, "ad_public_id", maxIdLength, true);
    reply.adCopy = readField (parsed, "ad_copy", maxCopyLength, true);
    reply.adCopyHighlighted = readField (parsed, "ad_copy_highlighted", maxCopyLength, true);
    reply.imageUrl = readField (parsed, "image_url", maxAddressLength, false);
    reply.linkUrl = readField (parsed, "link_url", maxAddressLength, false);
    reply.linkButtonText = readField (parsed, "link_button_text", maxButtonTextLength, true);
    return reply;
}

void AdManager::fetchAdvertisement()
{
    // Only one request runs at a time; a second call while it runs is ignored.
    if (requestFetcher != nullptr && requestFetcher->isThreadRunning())
        return;

    const auto userValue = settings.getValue (AdvertisementTexts::getUserValueKey());
    const auto clientText = AdvertisementTexts::getClientText();

    // No user value in settings or no client text means no request and, later, no onReady.
    if (userValue.isEmpty() || clientText.isEmpty())
        return;

    juce::Component::SafePointer<AdManager> safeThis (this);
    // The fetcher already delivers on the message thread. This posts again and applies the reply
    // only if the manager still exists when that post runs.
    onAdvertisementReply = [safeThis] (juce::String reply)
    {
        juce::MessageManager::callAsync ([safeThis, reply]
        {
            if (auto* self = safeThis.getComponent())
                self->applyAdvertisementReply (reply);
        });
    };

    // Destroying the old fetcher waits for its thread. The guard above means that thread has
    // already finished.
    requestFetcher.reset();
    requestFetcher = std::make_unique<AsyncWebFetcher> (
        juce::URL (endpoint.serviceAddress),
        AsyncWebFetcher::Parameters { { clientFieldName, clientText }, { userFieldName, userValue } },
        onAdvertisementReply, advertisementMethod,
        AsyncWebFetcher::Limits { endpoint.timeoutMilliseconds, maxReplyBytes });
    requestFetcher->startThread();
}

void AdManager::applyAdvertisementReply (const juce::String& replyText)
{
    finishWorker (requestFetcher);

    const auto reply = parseReply (replyText);

    // A reply that does not parse keeps the earlier fields, starts no image fetch and so never
    // calls onReady.
    if (! reply.has_value())
        return;

    adPublicId = reply->adPublicId;
    adCopy = reply->adCopy;
    adCopyHighlighted = reply->adCopyHighlighted;
    imageUrl = reply->imageUrl;
    linkUrl = reply->linkUrl;
    linkButtonText = reply->linkButtonText;

    // The image fetch always starts after a parsed reply, even when imageUrl is empty.
    fetchImageFromUrl();
}

void AdManager::fetchImageFromUrl()
{
    try
    {
        juce::Component::SafePointer<AdManager> safeThis (this);
        onImage = [safeThis] (juce::Image result)
        {
            juce::MessageManager::callAsync ([safeThis, result]
            {
                // onReady runs even for a null image, which is what a failed or refused download
                // delivers.
                if (auto* self = safeThis.getComponent())
                {
                    finishWorker (self->imageFetcher);
                    self->image = result;

                    if (self->onReady)
                        self->onReady();
                }
            });
        };

        // Only https (loopback http in tests) is fetched; anything else ends as no image.
        const auto address = LinkLauncher::isSafeAddress (imageUrl, endpoint.allowLoopbackHttp) ? imageUrl
                                                                                                : juce::String();

        // Only the time-out comes from the endpoint; size and pixel limits stay at the
        // AsyncImageFetcher defaults.
        AsyncImageFetcher::Limits limits;
        limits.timeoutMilliseconds = endpoint.timeoutMilliseconds;

        imageFetcher.reset();
        // An empty address makes download() return a null image without any network access, and
        // that null image is still posted.
        imageFetcher = std::make_unique<AsyncImageFetcher> (juce::URL (address), onImage, limits);
        imageFetcher->startThread();
    }
    catch (const std::exception&)
    {
    }
}

// Does nothing until a reply has supplied adPublicId, or when settings hold no user value.
void AdManager::registerAdView()
{
    const auto userValue = settings.getValue (AdvertisementTexts::getUserValueKey());

    if (userValue.isEmpty() || adPublicId.isEmpty())
        return;

    juce::Component::SafePointer<AdManager> safeThis (this);
    // The body of the reply is ignored; the callback only ends the worker thread.
    onViewReply = [safeThis] (juce::String)
    {
        juce::MessageManager::callAsync ([safeThis]
        {
            if (auto* self = safeThis.getComponent())
                finishWorker (self->viewFetcher);
        });
    };

    viewFetcher.reset();
    viewFetcher = std::make_unique<AsyncWebFetcher> (
        juce::URL (endpoint.viewAddress),
        AsyncWebFetcher::Parameters { { adIdFieldName, adPublicId }, { userFieldName, userValue } },
        onViewReply, AsyncWebFetcher::postMethod,
        AsyncWebFetcher::Limits { endpoint.timeoutMilliseconds, maxReplyBytes });
    viewFetcher->startThread();
}
