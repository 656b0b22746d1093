/*
 * Runs one HTTP request on a worker thread. performRequest adds each parameter to the URL and
 * sends it through HttpRequest, using POST when the method equals postMethod. It returns the body
 * only for a complete 200 reply that is valid UTF-8. run() posts that text to the message thread,
 * where an empty text stands for any failure, unless the thread was asked to exit.
 */
#include "AsyncWebFetcher.h"

AsyncWebFetcher::AsyncWebFetcher (const juce::URL& u, const Parameters& p,
                                  std::function<void (juce::String)> callback, const juce::String& m)
    : AsyncWebFetcher (u, p, std::move (callback), m, Limits())
{
}

AsyncWebFetcher::AsyncWebFetcher (const juce::URL& u, const Parameters& p,
                                  std::function<void (juce::String)> callback, const juce::String& m,
                                  Limits l)
    : juce::Thread ("Background Web Fetcher Thread"),
      url (u), parameters (p), onReply (std::move (callback)), method (m), limits (l)
{
}

AsyncWebFetcher::~AsyncWebFetcher()
{
    abortAndWait();
}

void AsyncWebFetcher::abortRequest()
{
    signalThreadShouldExit();
    request.abort();
}

void AsyncWebFetcher::abortAndWait()
{
    abortRequest();
    waitForThreadToExit (-1);
}

juce::String AsyncWebFetcher::performRequest()
{
    auto requestUrl = url;

    // The parameters are added in order, so the pairs keep the order given by the caller.
    for (const auto& [name, value] : parameters)
        requestUrl = requestUrl.withParameter (name, value);

    if (threadShouldExit())
        return {};

    const auto response = request.perform (requestUrl, method == postMethod, limits.timeoutMilliseconds, limits.maxBodyBytes);

    // A reply cut off by the body limit is not complete and gives an empty text.
    if (threadShouldExit() || ! response.complete || response.statusCode != 200)
        return {};

    const auto* text = static_cast<const char*> (response.body.getData());
    const auto size = (int) response.body.getSize();

    // Invalid UTF-8 is treated like a failed request and gives an empty text.
    if (! juce::CharPointer_UTF8::isValidString (text, size))
        return {};

    return juce::String::fromUTF8 (text, size);
}

void AsyncWebFetcher::run()
{
    auto reply = performRequest();

    // An aborted thread posts nothing; an empty reply from a failure is still posted.
    if (threadShouldExit() || onReply == nullptr)
        return;

    juce::MessageManager::callAsync ([callback = onReply, reply]
    {
        callback (reply);
    });
}
