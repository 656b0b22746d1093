// Web request and image download threads against the loopback test server, link checks and
// advertisement reply parsing.
#include <gtest/gtest.h>

#include "AdManager.h"
#include "AsyncImageFetcher.h"
#include "AsyncWebFetcher.h"
#include "JsonReplyReader.h"
#include "LinkLauncher.h"
#include "LoopbackServer.h"
#include "StalledResolver.h"
#include "TestEnvironment.h"
#include "TestImages.h"
#include "fuzz/ReplyChecks.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace
{
// All tests in the suite share one LoopbackServer, created before the first test and destroyed
// after the last. Routes that one test sets and requests it makes therefore stay visible to later
// tests, which is why the tests count requests relative to an earlier total.
class WebRequestTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = std::make_unique<LoopbackServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
       #if JUCE_WINDOWS
        // Skipping here also skips the server check below, so on Windows the test body never runs.
        GTEST_SKIP() << "the loopback test server runs on Linux only";
       #endif
        ASSERT_TRUE (server->isRunning());
    }

    // Runs one request to completion; nothing when no reply came within the time.
    static std::optional<juce::String> fetch (const juce::String& address,
                                              const AsyncWebFetcher::Parameters& parameters = {},
                                              const juce::String& method = AsyncWebFetcher::postMethod,
                                              AsyncWebFetcher::Limits limits = { 3000, 64 * 1024 })
    {
        std::optional<juce::String> reply;
        // The reply arrives only through the callback; it stays unset if pumpUntil gives up, and
        // the caller then sees no value. The fetcher is destroyed when this function returns,
        // after pumping has finished.
        AsyncWebFetcher fetcher (juce::URL (address), parameters, [&] (juce::String r) { reply = r; }, method, limits);
        fetcher.startThread();
        testenv::pumpUntil ([&] { return reply.has_value(); });
        return reply;
    }

    static juce::Image fetchImage (const juce::String& address)
    {
        std::optional<juce::Image> result;
        AsyncImageFetcher fetcher (juce::URL (address), [&] (juce::Image i) { result = i; }, { 3000 });
        fetcher.startThread();
        // A fetch that posts nothing fails the test here, and the caller gets a null Image whose
        // width and height read as 0.
        EXPECT_TRUE (testenv::pumpUntil ([&] { return result.has_value(); })) << address;
        return result.value_or (juce::Image());
    }

    // A started fetcher of either kind that counts the replies it posts.
    static std::unique_ptr<juce::Thread> startCounting (bool image, const juce::String& address, int& replies)
    {
        // Both kinds of fetcher are held as juce::Thread so the caller can start and destroy
        // either one the same way. The 30-second time-outs are far longer than the tests wait, so
        // any reply that arrives cannot come from a time-out. The caller's counter must outlive
        // the fetcher, because the callbacks capture it by reference.
        std::unique_ptr<juce::Thread> fetcher;

        if (image)
            fetcher = std::make_unique<AsyncImageFetcher> (juce::URL (address), [&replies] (juce::Image) { ++replies; },
                                                           AsyncImageFetcher::Limits { 30000 });
        else
            fetcher = std::make_unique<AsyncWebFetcher> (juce::URL (address), AsyncWebFetcher::Parameters {},
                                                         [&replies] (juce::String) { ++replies; }, "GET",
                                                         AsyncWebFetcher::Limits { 30000, 1024 });
        fetcher->startThread();
        return fetcher;
    }

    static inline std::unique_ptr<LoopbackServer> server;
};

// A host name whose lookups a StalledResolver holds; it never resolves anywhere.
const char* const stalledHost = "stalled-resolver.invalid";

// Runs a call on a thread whose stack (512 KiB) is smaller than a host's message thread's.
void onSmallStack (std::function<void()> call)
{
    struct Runner : juce::Thread
    {
        // The second argument to the juce::Thread constructor sets the thread's stack size.
        explicit Runner (std::function<void()> c) : juce::Thread ("Small stack", 512 * 1024), work (std::move (c)) {}
        void run() override { work(); }
        std::function<void()> work;
    };

    Runner runner (std::move (call));
    ASSERT_TRUE (runner.startThread());
    // Passing -1 waits with no limit, so the call always finishes before its captures go out of
    // scope.
    runner.waitForThreadToExit (-1);
}

juce::String closedPortAddress()
{
    // A port that was free a moment ago: nothing listens there.
    juce::StreamingSocket socket;
    // Binding to port 0 lets the system pick a free port, which is read before the socket closes.
    socket.createListener (0, "127.0.0.1");
    const auto port = socket.getBoundPort();
    socket.close();
    return "http://127.0.0.1:" + juce::String (port) + "/ad";
}
} // namespace

TEST_F (WebRequestTest, RepliesAndFailuresEndAsText)
{
    server->setRoute ("hello", juce::String (juce::CharPointer_UTF8 ("h\xc3\xa9llo")));
    // The body of a 500 reply is a JSON object, so an empty result shows the status alone discards
    // the body.
    server->setRoute ("servererror", juce::String ("{\"ad_copy\":\"x\"}"), 500);
    // The bytes 0xff and 0xfe never occur in UTF-8, so this body cannot be decoded as text.
    const char invalidUtf8[] = { 'a', (char) 0xff, (char) 0xfe, 'b' };
    server->setRoute ("binary", juce::MemoryBlock (invalidUtf8, sizeof (invalidUtf8)));

    struct Case { const char* name; juce::String address; juce::String expected; };
    // Every failure is expected to end as an empty string rather than no reply: a value must
    // always arrive, and only its text tells success from failure. The /404, /empty, /truncated,
    // /redirect and /big routes are answered by the server without a setRoute here.
    const Case cases[] = {
        { "multi-byte body arrives intact", server->address ("/hello"), juce::String (juce::CharPointer_UTF8 ("h\xc3\xa9llo")) },
        { "404", server->address ("/404"), {} },
        { "500 with a body", server->address ("/servererror"), {} },
        { "empty 200", server->address ("/empty"), {} },
        { "body cut short", server->address ("/truncated"), {} },
        { "redirect not followed", server->address ("/redirect"), {} },
        { "body over the limit", server->address ("/big?n=70000"), {} },
        { "body at the limit", server->address ("/big?n=65536"), juce::String::repeatedString ("a", 65536) },
        { "not UTF-8", server->address ("/binary"), {} },
        { "nothing listening", closedPortAddress(), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reply = fetch (c.address, {}, "GET");
        ASSERT_TRUE (reply.has_value());
        EXPECT_EQ (*reply, c.expected);
    }

    // The redirect's target was never asked for.
    EXPECT_TRUE (server->requestsTo ("/ad").isEmpty());
}

TEST_F (WebRequestTest, PostSendsAFormBodyAndOtherMethodsAQuery)
{
    server->setRoute ("form", juce::String ("ok"));
    // The expected wire forms encode the space in "x y" as %20, not as a plus sign.
    const AsyncWebFetcher::Parameters parameters { { "a", "1" }, { "b", "x y" } };

    struct Case { const char* name; juce::String method; const char* wireMethod; const char* query; const char* body; };
    const Case cases[] = {
        { "POST", AsyncWebFetcher::postMethod, "POST", "", "a=1&b=x%20y" },
        { "GET", "GET", "GET", "a=1&b=x%20y", "" },
        { "empty method means GET", {}, "GET", "a=1&b=x%20y", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The earlier count is taken so that the check below finds exactly one new request, even
        // though the server keeps requests from earlier cases and tests.
        const auto before = server->requestsTo ("/form").size();
        ASSERT_EQ (fetch (server->address ("/form"), parameters, c.method).value_or ("none"), "ok");

        const auto seen = server->requestsTo ("/form");
        ASSERT_EQ (seen.size(), before + 1);
        EXPECT_EQ (seen.getLast().method, c.wireMethod);
        EXPECT_EQ (seen.getLast().query, c.query);
        EXPECT_EQ (seen.getLast().body, c.body);

        // The content type is checked only when a body is expected, that is, when the C string is
        // not empty.
        if (c.body[0] != 0)
            EXPECT_EQ (seen.getLast().contentType, "application/x-www-form-urlencoded");
    }
}

TEST_F (WebRequestTest, DestroyingAStalledRequestReturnsPromptlyAndPostsNothing)
{
    for (bool image : { false, true })
    {
        SCOPED_TRACE (image ? "image" : "text");
        const auto before = server->requestsTo ("/stall").size();
        int replies = 0;

        {
            auto fetcher = startCounting (image, server->address ("/stall"), replies);
            // Waiting until the server has seen the request makes the fetcher die while the
            // request is in flight, not before it was sent.
            ASSERT_TRUE (testenv::pumpUntil ([&] { return server->requestsTo ("/stall").size() > before; }));

            // Far sooner than the stalled request would time out.
            const auto start = juce::Time::getMillisecondCounter();
            // Destroying the fetcher has to stop its thread; the 10-second bound is well below the
            // 30-second time-out the request would otherwise run to.
            fetcher.reset();
            EXPECT_LT (juce::Time::getMillisecondCounter() - start, 10000u);
        }

        // Posted callbacks are drained before replies is read, so a reply posted during shutdown
        // would still be counted.
        ASSERT_TRUE (testenv::waitForTimers()); // anything the ended thread posted has arrived
        EXPECT_EQ (replies, 0);
    }
}

TEST_F (WebRequestTest, DroppingAFetchWhileItsHostNameResolvesIsPromptAndSilent)
{
    for (bool image : { false, true })
    {
        SCOPED_TRACE (image ? "image" : "text");
        StalledResolver resolver (stalledHost);
        int replies = 0;

        auto fetcher = startCounting (image, juce::String ("http://") + stalledHost + "/ad", replies);
        // The fetcher is dropped only once the lookup has reached the resolver, so the drop
        // happens mid-lookup.
        ASSERT_TRUE (testenv::pumpUntil ([&] { return resolver.getNumEntered() == 1; }));

        fetcher.reset();
        // The lookup is still held after the fetcher is gone, so destroying the fetcher did not
        // wait for the lookup to return.
        EXPECT_EQ (resolver.getNumHeld(), 1) << "dropping the fetch waited for the name lookup";

        // Once the lookup returns, libcurl's resolver thread ends on its own and reaches nobody.
        resolver.release();
        // The lookup has up to 10 seconds to return after release before the test fails.
        ASSERT_TRUE (resolver.waitUntilNoneHeld (10000));
        ASSERT_TRUE (testenv::waitForTimers());
        EXPECT_EQ (replies, 0);
    }
}

TEST_F (WebRequestTest, AHostNameThatNeverResolvesEndsInAnEmptyReplyAfterTheTimeout)
{
    StalledResolver resolver (stalledHost);
    // The request time-out is 1000 ms, while the lookup is held for as long as the resolver lives.
    const auto reply = fetch (juce::String ("http://") + stalledHost + "/ad", {}, "GET", { 1000, 1024 });
    ASSERT_TRUE (reply.has_value());
    EXPECT_TRUE (reply->isEmpty());
    // The lookup is still held when the empty reply arrives, so the time-out ended the request
    // without the lookup returning.
    EXPECT_EQ (resolver.getNumHeld(), 1) << "the request waited for the name lookup beyond its time-out";
}

TEST_F (WebRequestTest, DestroyingAFetcherMidDecodeReturnsPromptlyAndPostsNothing)
{
    // Without the scan cap this file takes seconds to decode, so only the stop check ends it.
    server->setRoute ("slow.jpg", testimages::manyScanJpeg (1024, 1024, 47506));
    AsyncImageFetcher::Limits limits;
    limits.timeoutMilliseconds = 30000;
    // Raising the scan cap to 1 << 30 lets the many-scan JPEG through to a slow decode, so this
    // test exercises the stop check during decoding.
    limits.maxJpegScans = 1 << 30;
    int replies = 0;

    {
        auto fetcher = std::make_unique<AsyncImageFetcher> (juce::URL (server->address ("/slow.jpg")),
                                                            [&] (juce::Image) { ++replies; }, limits);
        fetcher->startThread();
        // Waiting for the body and confirming the thread still runs places the destruction inside
        // the decode.
        ASSERT_TRUE (testenv::pumpUntil ([&] { return fetcher->hasReceivedBody(); }));
        ASSERT_TRUE (fetcher->isThreadRunning());

        const auto start = juce::Time::getMillisecondCounter();
        fetcher.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
    }

    // Pumping for 200 ms gives any callback posted during shutdown time to arrive before the count
    // is checked.
    testenv::pumpMessages (200);
    EXPECT_EQ (replies, 0);
}

TEST_F (WebRequestTest, AStalledServerEndsInAnEmptyReplyAfterTheTimeout)
{
    // The fetch's 1000 ms time-out ends the request against a route that never answers.
    const auto reply = fetch (server->address ("/stall"), {}, "GET", { 1000, 1024 });
    ASSERT_TRUE (reply.has_value());
    EXPECT_TRUE (reply->isEmpty());
}

TEST_F (WebRequestTest, ImagesAreDecodedOnlyWithinTheLimits)
{
    juce::JPEGImageFormat jpegFormat;
    const juce::uint8 gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';' };
    server->setRoute ("text.png", juce::String ("this is not an image at all"));
    server->setRoute ("photo.jpg", testimages::encode (jpegFormat, juce::Image (juce::Image::RGB, 64, 48, true)));
    server->setRoute ("pixel.gif", juce::MemoryBlock (gif, sizeof (gif)));
    // The many-scan JPEG is fetched here with the scan cap left at its default, unlike the
    // mid-decode test, and is expected to give no image.
    server->setRoute ("scans.jpg", testimages::manyScanJpeg (1024, 1024, 47506));

    struct Case { const char* name; juce::String path; int width; int height; };
    // A width and height of 0 mean the fetch ended in a null Image. fetchImage sets only the
    // time-out, so the other limits keep their defaults: 1024 pixels per side is accepted and 1025
    // is refused. The 2097153-byte body is one byte over 2 MiB (2 × 1024 × 1024).
    const Case cases[] = {
        { "PNG", "/png?w=100&h=50", 100, 50 },
        { "largest allowed", "/png?w=1024&h=1024", 1024, 1024 },
        { "JPEG", "/photo.jpg", 64, 48 },
        { "GIF", "/pixel.gif", 0, 0 },
        { "JPEG of 47,506 scans", "/scans.jpg", 0, 0 },
        { "too wide", "/png?w=1025&h=1", 0, 0 },
        { "too tall", "/png?w=1&h=4000", 0, 0 },
        { "404", "/404", 0, 0 },
        { "4 bytes", "/tiny", 0, 0 },
        { "not an image", "/text.png", 0, 0 },
        { "body over 2 MiB", "/big?n=2097153", 0, 0 },
        { "cut short", "/truncated", 0, 0 },
        { "redirect", "/redirect", 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = fetchImage (server->address (c.path));
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
    }
}

TEST (ImageHeader, SizeIsReadFromTheHeaderBeforeDecoding)
{
    const juce::uint8 png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 2, 0, 0, 0 };
    const juce::uint8 gif[] = { 'G', 'I', 'F', '8', '9', 'a', 0x20, 0x03, 0x10, 0x00, 0, 0, 0 };
    // SOI, an APP0 segment, then a baseline frame header of 480 x 640 (height first).
    const juce::uint8 jpeg[] = { 0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x00, 0x00,
                                 0xff, 0xc0, 0x00, 0x0b, 0x08, 0x02, 0x80, 0x01, 0xe0, 0x01, 0x01, 0x11, 0x00 };
    const juce::uint8 jpegNoFrame[] = { 0xff, 0xd8, 0xff, 0xda, 0x00, 0x04, 0x00, 0x00 };
    const juce::uint8 garbage[] = { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd' };

    struct Case { const char* name; const juce::uint8* data; size_t size; int width; int height; };
    const Case cases[] = {
        { "PNG 30000 x 30000", png, sizeof (png), 30000, 30000 },
        { "PNG cut before its size", png, 20, -1, -1 },
        { "GIF 800 x 16", gif, sizeof (gif), 800, 16 },
        { "JPEG 480 x 640", jpeg, sizeof (jpeg), 480, 640 },
        { "JPEG cut inside the frame header", jpeg, 14, -1, -1 },
        { "JPEG without a frame header", jpegNoFrame, sizeof (jpegNoFrame), -1, -1 },
        { "other data", garbage, sizeof (garbage), -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A value is expected only when the size can be read; x holds the width and y the height.
        const auto size = AsyncImageFetcher::readImageSize (c.data, c.size);
        EXPECT_EQ (size.has_value(), c.width >= 0);

        if (size.has_value())
        {
            EXPECT_EQ (size->x, c.width);
            EXPECT_EQ (size->y, c.height);
        }
    }

    // A header over the limit is refused without decoding.
    EXPECT_FALSE (AsyncImageFetcher::decodeWithinLimits (juce::MemoryBlock (png, sizeof (png)), AsyncImageFetcher::Limits()).isValid());
}

TEST (LinkLauncherChecks, OnlyWellFormedHttpsAddressesPass)
{
    struct Case { const char* name; juce::String address; bool safe; bool safeWithLoopbackHttp; };
    const Case cases[] = {
        { "https with path, query and fragment", "https://example.com/a/b?c=d&e=f#g", true, true },
        { "https host only", "https://example.com", true, true },
        { "https with port", "https://shop.example.com:8443/x", true, true },
        { "percent escapes", "https://example.com/a%20b", true, true },
        { "bad percent escape", "https://example.com/a%zz", false, false },
        { "plain http", "http://example.com/", false, false },
        { "loopback http", "http://127.0.0.1:8000/x", false, true },
        { "loopback look-alike", "http://127.0.0.1.example.com/", false, false },
        { "command substitution", "https://example.com/$(touch${IFS}x)", false, false },
        { "backticks", "https://example.com/`id`", false, false },
        { "double quote", "https://example.com/\"||id", false, false },
        { "single quote", "https://example.com/'||id", false, false },
        { "backslash", "https://example.com/a\\b", false, false },
        { "space", "https://example.com/a b", false, false },
        { "newline", "https://example.com/a\nb", false, false },
        { "tab", "https://example.com/\tb", false, false },
        { "non-ASCII", juce::String (juce::CharPointer_UTF8 ("https://example.com/\xc3\xa9")), false, false },
        { "user part", "https://example.com@127.0.0.1/", false, false },
        { "executable path", "/usr/bin/xterm", false, false },
        { "file address", "file:///usr/bin/xterm", false, false },
        { "script address", "javascript:alert(1)", false, false },
        { "option-like", "--help", false, false },
        { "no host", "https://", false, false },
        { "host starting with a dash", "https://-x.example.com/", false, false },
        { "bad port", "https://example.com:99999/", false, false },
        { "upper-case scheme", "HTTPS://example.com/", false, false },
        { "empty", {}, false, false },
        { "2048 characters", "https://example.com/" + juce::String::repeatedString ("a", 2048 - 20), true, true },
        { "2049 characters", "https://example.com/" + juce::String::repeatedString ("a", 2049 - 20), false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (LinkLauncher::isSafeAddress (c.address, false), c.safe);
        EXPECT_EQ (LinkLauncher::isSafeAddress (c.address, true), c.safeWithLoopbackHttp);
    }
}

TEST (AdvertisementReply, OnlyBoundedObjectsWithPropertiesAreRead)
{
    // deep(n) produces n nested arrays: n opening brackets followed by n closing ones.
    const auto deep = [] (int levels) { return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels); };
    const auto big = "{\"ad_copy\":\"" + juce::String::repeatedString ("a", 70000) + "\"}";

    struct Case { const char* name; juce::String text; };
    const Case refused[] = {
        { "empty", {} },
        { "null", "null" },
        { "array", "[]" },
        { "empty object", "{}" },
        { "garbage", "<html>nope</html>" },
        { "number", "42" },
        { "nesting deeper than the limit", "{\"a\":" + deep (16) + "}" },
        { "very deep nesting", deep (100000) },
        { "unbalanced deep nesting", juce::String::repeatedString ("{\"a\":", 60000) },
        { "deep nesting after a single-quoted string holding a double quote", "['\"'," + juce::String::repeatedString ("[", 60000) },
        { "deep nesting after a minus and a quote", "[-\"," + juce::String::repeatedString ("[", 60000) },
        { "integer beyond 64 bits", R"({"ad_copy":99999999999999999999999})" },
        { "negative integer beyond 64 bits", R"({"ad_copy":"x","n":-9223372036854775809})" },
        { "trailing comma", R"({"ad_copy":"x",})" },
        { "text after the object", R"({"ad_copy":"x"} [)" },
        { "unknown escape", R"({"ad_copy":"\q"})" },
        { "lone surrogate escape", R"({"ad_copy":"\ud800"})" },
        { "high surrogate at the end of the string", R"({"ad_copy":"\ud83c"})" },
        { "high surrogate before text", R"({"ad_copy":"\ud83cx"})" },
        { "high surrogate before another escape", R"({"ad_copy":"\ud83c\u0041"})" },
        { "two high surrogates", R"({"ad_copy":"\ud83c\ud83c"})" },
        { "high surrogate before an incomplete escape", R"({"ad_copy":"\ud83c\udf"})" },
        { "low surrogate alone", R"({"ad_copy":"\udfb5"})" },
        { "low surrogate first", R"({"ad_copy":"\udfb5\ud83c"})" },
        { "exponent far beyond a double's range", R"({"ad_public_id":"x","ad_copy":1e99999999999})" },
        { "single-quoted property name", R"({'ad_copy':"x"})" },
        { "over 64 KiB", big },
    };

    // On a small stack, so that a parser that recursed per level would crash here.
    onSmallStack ([&]
    {
        for (const auto& c : refused)
        {
            SCOPED_TRACE (c.name);
            EXPECT_FALSE (AdManager::parseReply (c.text).has_value());
        }
    });

    // The brackets inside the ad_copy string do not count toward nesting, and the extra "deep"
    // key, with fourteen levels, is read past and ignored.
    const auto reply = AdManager::parseReply (R"({"ad_public_id":"ad-1","ad_copy":"Try the [[[[ new one","ad_copy_highlighted":"new",
        "image_url":"https://example.com/i.png","link_url":"https://example.com/","link_button_text":"Visit","deep":)"
        + deep (14) + "}");
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ (reply->adPublicId, "ad-1");
    EXPECT_EQ (reply->adCopy, "Try the [[[[ new one");
    EXPECT_EQ (reply->adCopyHighlighted, "new");
    EXPECT_EQ (reply->imageUrl, "https://example.com/i.png");
    EXPECT_EQ (reply->linkUrl, "https://example.com/");
    EXPECT_EQ (reply->linkButtonText, "Visit");

    struct Field { const char* name; juce::String text; juce::String copy; juce::String button; };
    // Each reply here still parses; a value that is out of bounds or of the wrong kind only leaves
    // its own field empty. A number copy reads back as its digits and an object copy as empty. The
    // limit is 200 characters for the copy and 40 for the button text.
    const Field fields[] = {
        { "number copy", R"({"ad_copy":42})", "42", {} },
        { "object copy", R"({"ad_copy":{"a":1},"link_button_text":"Go"})", {}, "Go" },
        { "copy at its limit", "{\"ad_copy\":\"" + juce::String::repeatedString ("b", 200) + "\"}", juce::String::repeatedString ("b", 200), {} },
        { "copy over its limit", "{\"ad_copy\":\"" + juce::String::repeatedString ("b", 201) + "\"}", {}, {} },
        { "button text over its limit", "{\"link_button_text\":\"" + juce::String::repeatedString ("c", 41) + "\"}", {}, {} },
        { "missing keys", R"({"other":1})", {}, {} },
        { "single-quoted value with escapes", R"({"ad_copy":'it\'s \"\u00e9\"',"link_button_text":"\u20ac"})",
          juce::String (juce::CharPointer_UTF8 ("it's \"\xc3\xa9\"")), juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac")) },
        { "largest 64-bit integer", R"({"ad_copy":9223372036854775807})", "9223372036854775807", {} },
        { "surrogate pair escapes", R"({"ad_copy":"\ud83c\udfb5 new","link_button_text":"\uD83D\uDE00"})",
          juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5 new")), juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80")) },
        { "highest character", R"({"ad_copy":"\udbff\udfff"})", juce::String::charToString (0x10ffff), {} },
        { "numbers below a double's range", R"({"ad_copy":"x","n":[1e-400,-1e-400,2e-324]})", "x", {} },
    };

    for (const auto& f : fields)
    {
        SCOPED_TRACE (f.name);
        const auto r = AdManager::parseReply (f.text);
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ (r->adCopy, f.copy);
        EXPECT_EQ (r->linkButtonText, f.button);
        // None of these replies has an image_url key, so the field is expected to be empty every
        // time.
        EXPECT_TRUE (r->imageUrl.isEmpty());
    }
}

// Doubles are read exactly, however long their digits or exponent; one beyond a double's
// range is refused, as an integer beyond 64 bits is, and one below it reads as the nearest
// double: a subnormal, or zero with the number's sign.
TEST (AdvertisementReply, NumbersAreReadExactlyOrRefused)
{
    const auto zeros = [] (int n) { return juce::String::repeatedString ("0", n); };
    const auto tiniest = std::numeric_limits<double>::denorm_min();

    const struct
    {
        juce::String text;
        std::optional<double> value;
    } cases[] = {
        { "1e99999999999", std::nullopt },
        { "1e4294967297", std::nullopt },
        { "-1e2147483648", std::nullopt },
        { "1e400", std::nullopt },
        { "-1e400", std::nullopt },
        { "1.7976931348623159e308", std::nullopt },
        { "1e-99999999999", 0.0 },
        { "-1e-99999999999", -0.0 },
        { "1e-400", 0.0 },
        { "-1e-400", -0.0 },
        { "2e-324", 0.0 },
        { "2.4703282292062327e-324", 0.0 },
        { "-2.4703282292062328e-324", -tiniest },
        { "5e-324", tiniest },
        { "2.5e-320", 2.5e-320 },
        { "0." + zeros (100) + "1e-300", 0.0 },
        { "-0." + zeros (999) + "1e300", -0.0 },
        { "0." + zeros (99) + "25e-220", 2.5e-320 },
        { "1.7976931348623157e308", 1.7976931348623157e308 },
        { "-1.5E+3", -1500.0 },
        { "0e99999999999", 0.0 },
        { "0.001e310", 1.0e307 },
        { "100e-310", 1.0e-308 },
        { "1e-310", 1.0e-310 },
        { "0.00000000000000000001", 1.0e-20 },
        { "0.00012345678901234567", 1.2345678901234567e-4 },
        { "0.30000000000000004", 0.30000000000000004 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Each number is wrapped in an array so it is read as an element, and AdManager's own
        // depth limit is used.
        const auto parsed = JsonReplyReader::parse ("[" + juce::String (c.text) + "]", AdManager::maxNestingDepth);
        EXPECT_EQ (parsed.has_value(), c.value.has_value());

        if (parsed.has_value() && c.value.has_value())
        {
            const auto& element = (*parsed)[0];
            EXPECT_TRUE (element.isDouble());
            EXPECT_EQ ((double) element, *c.value);
            // Sign bits are compared separately because -0.0 == 0.0, so the equality check alone
            // cannot tell the two zeros apart.
            EXPECT_EQ (std::signbit ((double) element), std::signbit (*c.value));
        }
    }
}

TEST (ReplyCorpus, EveryReplyKeepsTheReaderWithinItsDepthAndAgreesWithJuce)
{
    const auto folder = testenv::sourceFile ("fuzz/reply_corpus");
    // Only .json files directly inside the corpus folder are read; the false argument leaves
    // subfolders out.
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.json");
    ASSERT_FALSE (files.isEmpty()) << folder.getFullPathName();

    onSmallStack ([&]
    {
        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            // The bytes are decoded with their explicit size, so a file needs no terminating zero.
            const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
            // check returns null when a reply passes, otherwise a message that is printed with the
            // file name.
            const auto* broken = replychecks::check (text);
            EXPECT_EQ (broken, nullptr) << file.getFileName() << ": " << broken;
        }
    });
}
