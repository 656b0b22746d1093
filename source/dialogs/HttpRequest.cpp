/*
 * Runs one HTTP request on the calling thread and lets abort() end it from another. abort() sets
 * the flag before taking the lock, while perform publishes its running handle under the same lock.
 * Either perform then sees the flag, or abort sees the handle. On Linux the body collects in a
 * Transfer through appendBody, and a response is complete only when libcurl reports success, the
 * body stayed within maxBodyBytes and no abort came. The other build reads the stream in 8 KB
 * chunks under the same rules.
 */
#include "HttpRequest.h"

#if JUCE_LINUX
 #include <curl/curl.h>
 #include <dlfcn.h>
#endif

HttpRequest::HttpRequest() = default;
HttpRequest::~HttpRequest() = default;

void HttpRequest::abort()
{
    aborted.store (true);
    const std::lock_guard<std::mutex> guard (lock);

   #if JUCE_LINUX
    // The wakeup makes a waiting curl_multi_poll return early, after which the loop sees the flag;
    // with no request running there is nothing to wake.
    if (multi != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (multi));
   #else
    if (stream != nullptr)
        stream->cancel();
   #endif
}

#if JUCE_LINUX
namespace
{
struct Transfer
{
    // Shared with appendBody through CURLOPT_WRITEDATA. overLimit tells a body that grew too large
    // from an abort, since both stop the transfer the same way.
    juce::MemoryBlock body;
    size_t maxBodyBytes = 0;
    bool overLimit = false;
    const std::atomic<bool>* aborted = nullptr;
};

size_t appendBody (char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    const auto bytes = size * count;

    // Returning less than was handed in ends the transfer.
    if (transfer.aborted->load() || bytes > transfer.maxBodyBytes - transfer.body.getSize())
    {
        // Example: limit 1000, 900 bytes held, 200 arriving. 200 exceeds the 100 left, so the
        // chunk is refused and overLimit is set unless an abort caused the stop. The subtraction
        // cannot wrap, because body never grows past the limit.
        transfer.overLimit = ! transfer.aborted->load();
        return 0;
    }

    transfer.body.append (data, bytes);
    return bytes;
}

// A name lookup cut short by an abort or a time-out is left to libcurl's resolver thread, which
// ends on its own when getaddrinfo returns (CURLOPT_QUICK_EXIT). That thread runs libcurl's code
// only, so libcurl is kept loaded for the rest of the process: unloading this module then never
// unmaps code the thread still has to run.
bool keepCurlLoaded()
{
    // Computed once per process: dladdr finds the file that holds curl_multi_init. dlopen with
    // RTLD_NOLOAD then loads nothing new but marks that library RTLD_NODELETE. If either step
    // fails, every perform returns an empty response.
    static const bool loaded = []
    {
        Dl_info info {};

        if (dladdr (reinterpret_cast<void*> (&curl_multi_init), &info) == 0 || info.dli_fname == nullptr)
            return false;

        return dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();

    return loaded;
}

struct EasyHandle
{
    // Owning the easy handle frees it on each early return below.
    CURL* handle = curl_easy_init();
    ~EasyHandle() { if (handle != nullptr) curl_easy_cleanup (handle); }
};
} // namespace

HttpRequest::Response HttpRequest::perform (const juce::URL& url, bool usePost, int timeoutMilliseconds, size_t maxBodyBytes)
{
    Response response;

    // After an abort, a request ends at once with complete false and status 0.
    if (aborted.load() || ! keepCurlLoaded())
        return response;

    EasyHandle easy;

    if (easy.handle == nullptr)
        return response;

    // A GET keeps its parameters in the URL. A POST sends the bare URL, and the query string
    // without its leading question mark becomes the form body.
    const auto address = url.toString (! usePost);
    const auto form = usePost ? url.getQueryString().fromFirstOccurrenceOf ("?", false, false) : juce::String();
    const auto userAgent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;
    // Whole seconds rounded up, at least 1: 2500 ms gives 3, while 1 ms or 0 gives 1.
    const auto seconds = (long) ((juce::jmax (1, timeoutMilliseconds) + 999) / 1000);

    Transfer transfer;
    transfer.maxBodyBytes = maxBodyBytes;
    transfer.aborted = &aborted;

    auto* e = easy.handle;
    // The && chain stops at the first option libcurl rejects, and any rejection ends the request
    // before a connection is made.
    bool ready = curl_easy_setopt (e, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
              && curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
              && curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
              && curl_easy_setopt (e, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK
              && curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
              && curl_easy_setopt (e, CURLOPT_USERAGENT, userAgent.toRawUTF8()) == CURLE_OK
              && curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, timeoutMilliseconds)) == CURLE_OK
              && curl_easy_setopt (e, CURLOPT_LOW_SPEED_LIMIT, 100L) == CURLE_OK
              && curl_easy_setopt (e, CURLOPT_LOW_SPEED_TIME, seconds) == CURLE_OK
              && curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, appendBody) == CURLE_OK
              && curl_easy_setopt (e, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;

    // The size is set before COPYPOSTFIELDS so libcurl copies exactly that many bytes; the copy
    // lets form go out of scope.
    if (ready && usePost)
        ready = curl_easy_setopt (e, CURLOPT_POSTFIELDSIZE, (long) form.getNumBytesAsUTF8()) == CURLE_OK
             && curl_easy_setopt (e, CURLOPT_COPYPOSTFIELDS, form.toRawUTF8()) == CURLE_OK;

    if (! ready)
        return response;

    auto* m = curl_multi_init();

    if (m == nullptr)
        return response;

    bool finished = false;
    CURLcode result = CURLE_FAILED_INIT;

    // multi is published only after the handle is added and cleared before removal and cleanup, so
    // abort() never wakes a freed handle.
    if (curl_multi_add_handle (m, e) == CURLM_OK)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            multi = m;
        }

        // Each poll ends when a socket is ready, curl's next time-out is due, at most after
        // a second, or at once when abort() wakes it.
        while (! aborted.load())
        {
            int running = 0;

            if (curl_multi_perform (m, &running) != CURLM_OK)
                break;

            // With nothing running the transfer has ended; only a DONE message for this easy
            // handle marks it finished and supplies its result.
            if (running == 0)
            {
                int queued = 0;

                while (auto* message = curl_multi_info_read (m, &queued))
                {
                    if (message->msg == CURLMSG_DONE && message->easy_handle == e)
                    {
                        result = message->data.result;
                        finished = true;
                    }
                }

                break;
            }

            if (curl_multi_poll (m, nullptr, 0, 1000, nullptr) != CURLM_OK)
                break;
        }

        {
            const std::lock_guard<std::mutex> guard (lock);
            multi = nullptr;
        }

        curl_multi_remove_handle (m, e);
    }

    curl_multi_cleanup (m);

    // The status code is read even for an incomplete transfer, so a caller can see it with
    // complete false.
    long status = 0;

    if (curl_easy_getinfo (e, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        response.statusCode = (int) status;

    response.complete = finished && result == CURLE_OK && ! transfer.overLimit && ! aborted.load();

    if (response.complete)
        response.body = std::move (transfer.body);

    return response;
}

#else

HttpRequest::Response HttpRequest::perform (const juce::URL& url, bool usePost, int timeoutMilliseconds, size_t maxBodyBytes)
{
    Response response;
    // Created under the lock, so an earlier abort() returns here and a later one finds the stream
    // to cancel. request is used outside the lock while the member keeps the stream alive.
    juce::WebInputStream* request = nullptr;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (aborted.load())
            return response;

        stream = std::make_unique<juce::WebInputStream> (url, usePost);
        stream->withConnectionTimeout (juce::jmax (1, timeoutMilliseconds));
        // No redirects, and a connection time-out of at least 1 ms, as on Linux.
        stream->withNumRedirectsToFollow (0);
        request = stream.get();
    }

    if (! request->connect (nullptr) || aborted.load())
        return response;

    response.statusCode = request->getStatusCode();

    juce::MemoryBlock body;
    juce::HeapBlock<char> buffer (8192);

    while (! aborted.load() && ! request->isExhausted() && ! request->isError())
    {
        const auto bytesRead = request->read (buffer.get(), 8192);

        if (bytesRead <= 0)
            break;

        // A body over maxBodyBytes returns at once with complete false and no body, keeping the
        // status code already read.
        if ((size_t) bytesRead > maxBodyBytes - body.getSize())
            return response;

        body.append (buffer.get(), (size_t) bytesRead);
    }

    // A zero-byte read also ends the loop; the result counts as complete only if neither an error
    // nor an abort stopped it.
    response.complete = ! aborted.load() && ! request->isError();

    if (response.complete)
        response.body = std::move (body);

    return response;
}

#endif
