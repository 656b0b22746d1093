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

    const juce::ScopedLock sl (lock);

    if (stream != nullptr)
        stream->cancel();
}

void AsyncWebFetcher::abortRequest()
{
    signalThreadShouldExit();

    const juce::ScopedLock sl (lock);

    if (stream != nullptr)
        stream->cancel();
}

void AsyncWebFetcher::abortAndWait()
{
    abortRequest();
    waitForThreadToExit (-1);
}

juce::String AsyncWebFetcher::performRequest()
{
    auto requestUrl = url;

    for (const auto& [name, value] : parameters)
        requestUrl = requestUrl.withParameter (name, value);

    juce::WebInputStream* request = nullptr;

    {
        const juce::ScopedLock sl (lock);

        if (threadShouldExit())
            return {};

        stream = std::make_unique<juce::WebInputStream> (requestUrl, method == postMethod);
        stream->withConnectionTimeout (juce::jmax (1, limits.timeoutMilliseconds));
        stream->withNumRedirectsToFollow (0);
        request = stream.get();
    }

    if (! request->connect (nullptr))
        return {};

    const auto status = request->getStatusCode();

    if (threadShouldExit() || request->isError() || status != 200)
        return {};

    juce::MemoryOutputStream body (256);
    juce::HeapBlock<char> buffer (8192);

    while (! request->isExhausted() && ! request->isError() && ! threadShouldExit())
    {
        const auto bytesRead = request->read (buffer.get(), 8192);

        if (bytesRead <= 0)
            break;

        body.write (buffer.get(), (size_t) bytesRead);

        if (body.getDataSize() > limits.maxBodyBytes)
            return {};
    }

    if (threadShouldExit() || request->isError())
        return {};

    const auto* text = static_cast<const char*> (body.getData());
    const auto size = (int) body.getDataSize();

    if (! juce::CharPointer_UTF8::isValidString (text, size))
        return {};

    return juce::String::fromUTF8 (text, size);
}

void AsyncWebFetcher::run()
{
    auto reply = performRequest();

    if (threadShouldExit() || onReply == nullptr)
        return;

    juce::MessageManager::callAsync ([callback = onReply, reply]
    {
        callback (reply);
    });
}
