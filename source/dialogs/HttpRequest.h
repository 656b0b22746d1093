#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

// One HTTP request, run to its end on the calling thread, that any other thread may abort.
//
// On Linux it drives libcurl itself: the request thread alone creates, runs and frees the
// handles, and waits for its sockets in curl_multi_poll, which abort() wakes with
// curl_multi_wakeup (the one libcurl call meant for other threads), so an abort ends even
// a request stalled on a silent server at once. Neither an abort nor a time-out waits for a
// host name still being resolved: libcurl's resolver thread is left to end on its own
// (CURLOPT_QUICK_EXIT; with a libcurl older than 7.87 every request fails). Elsewhere it reads a
// juce::WebInputStream that abort() cancels (WinINet ends a blocked call when its handle is closed).
//
// Redirects are not followed. A connection must open within the time-out and the transfer
// is abandoned when it stays below 100 bytes per second for that long (JUCE's own limits).
class HttpRequest
{
public:
    struct Response
    {
        bool complete = false; // the whole body arrived, within the limit, and no abort came
        int statusCode = 0;
        juce::MemoryBlock body;
    };

    HttpRequest();
    ~HttpRequest();

    // Parameters travel as a URL-encoded form body for a POST, in the query string otherwise.
    Response perform (const juce::URL& url, bool usePost, int timeoutMilliseconds, size_t maxBodyBytes);

    // Ends a running request soon and makes any later one fail at once. Any thread.
    void abort();

    bool isAborted() const noexcept { return aborted.load(); }

private:
    std::atomic<bool> aborted { false };
    std::mutex lock;

   #if JUCE_LINUX
    void* multi = nullptr; // the running request's CURLM handle, under the lock
   #else
    std::unique_ptr<juce::WebInputStream> stream; // under the lock
   #endif

    JUCE_DECLARE_NON_COPYABLE (HttpRequest)
};
