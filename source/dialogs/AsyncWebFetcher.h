#pragma once

#include <juce_events/juce_events.h>

#include "HttpRequest.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Runs one HTTP request on its own thread and posts the response body, as text, to the message
// thread. Failures give an empty text; an abandoned request posts nothing. Redirects are not
// followed, every request has a connection time-out, and a body over the limit counts as a failure.
class AsyncWebFetcher : public juce::Thread
{
public:
    using Parameters = std::vector<std::pair<juce::String, juce::String>>;

    struct Limits
    {
        int timeoutMilliseconds = 10000;
        size_t maxBodyBytes = 64 * 1024;
    };

    static inline const juce::String postMethod { "POST" };

    AsyncWebFetcher (const juce::URL& url, const Parameters& parameters,
                     std::function<void (juce::String)> onReply, const juce::String& method);
    AsyncWebFetcher (const juce::URL& url, const Parameters& parameters,
                     std::function<void (juce::String)> onReply, const juce::String& method,
                     Limits limits);
    ~AsyncWebFetcher() override;

    void run() override;

    // Asks the thread to stop and aborts the request, which then ends at once; call before
    // waiting for the thread.
    void abortRequest();

    // abortRequest, then waits for the thread without a time limit.
    void abortAndWait();

private:
    juce::String performRequest();

    HttpRequest request;
    juce::URL url;
    Parameters parameters;
    std::function<void (juce::String)> onReply;
    juce::String method;
    Limits limits;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncWebFetcher)
};
