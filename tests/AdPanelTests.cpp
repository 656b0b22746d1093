// Advertisement manager and panel end to end against the loopback test server.
#include <gtest/gtest.h>

#include "AdComponent.h"
#include "AdManager.h"
#include "AdvertisementTexts.h"
#include "GuiTestFixture.h"
#include "LoopbackServer.h"
#include "PluginInterface.h"
#include "SettingsManager.h"
#include "StalledResolver.h"
#include "TestEnvironment.h"
#include "TestImages.h"

namespace
{
// Records every address the panel asks to open and reports success without starting anything, so
// tests can check exactly which links were followed.
struct RecordingLauncher : public LinkLauncher
{
    RecordingLauncher() : LinkLauncher (true) {}

    bool startBrowser (const juce::String& address) override
    {
        opened.add (address);
        return true;
    }

    juce::StringArray opened;
};

// Builds the JSON body served on the "ad" route. An empty id or image address leaves that key out,
// so tests can serve replies without it, while the link and button text keys are always written,
// even when empty.
juce::String replyJson (const juce::String& imageUrl, const juce::String& linkUrl, const juce::String& buttonText,
                        const juce::String& id = "ad-7")
{
    auto* object = new juce::DynamicObject();
    // The var holds a counted reference to the object, so properties set after this line still
    // appear in the serialised reply.
    juce::var reply (object);

    if (id.isNotEmpty())
        object->setProperty ("ad_public_id", id);

    object->setProperty ("ad_copy", "Meet the new reverb today");
    object->setProperty ("ad_copy_highlighted", "new reverb");

    if (imageUrl.isNotEmpty())
        object->setProperty ("image_url", imageUrl);

    object->setProperty ("link_url", linkUrl);
    object->setProperty ("link_button_text", buttonText);
    return juce::JSON::toString (reply, true);
}

// One server for the whole file; each test gets fresh routes and its own endpoint.
class AdTest : public GuiTestFixture
{
protected:
    // One loopback server serves every test in the suite; it is created before the first test and
    // destroyed after the last.
    static void SetUpTestSuite() { server = std::make_unique<LoopbackServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    // Each test points the advertisement and view addresses at the loopback server with a 3 s
    // timeout, allows plain http to it, sends link launches to this test's launcher, and serves by
    // default a 100 x 50 PNG advertisement with a link and a "Visit" button.
    void SetUp() override
    {
        GuiTestFixture::SetUp();
       #if JUCE_WINDOWS
        // Skipping inside SetUp means the test body never runs on Windows.
        GTEST_SKIP() << "the loopback test server runs on Linux only";
       #endif
        // A fatal failure here ends SetUp, so no test body runs against a server that did not
        // start.
        ASSERT_TRUE (server->isRunning());

        AdEndpoint endpoint;
        endpoint.serviceAddress = server->address ("/ad");
        endpoint.viewAddress = server->address ("/view");
        endpoint.timeoutMilliseconds = 3000;
        endpoint.allowLoopbackHttp = true;
        endpoint.launcher = launcher;
        // The override stays in place until TearDown, so every manager the test creates uses this
        // endpoint.
        endpointOverride = std::make_unique<AdEndpoint::ScopedOverride> (endpoint);

        server->setRoute ("ad", replyJson (server->address ("/png?w=100&h=50"), "https://example.com/offer", "Visit"));
    }

    // The fixture tears down first, while the override is still in place, so anything it closes
    // still uses the test's endpoint.
    void TearDown() override
    {
        GuiTestFixture::TearDown();
        endpointOverride.reset();
    }

    // Without a stored value no request is expected at all (see NoUserValueSendsNothing), so tests
    // that need traffic call this first.
    static void storeUserValue (const juce::String& value = "token-123")
    {
        SettingsManager().setValue (AdvertisementTexts::getUserValueKey(), value);
    }

    // The server's request log spans the whole suite, so tests take a count before acting and
    // compare against it rather than against absolute numbers.
    static int count (const juce::String& path) { return server->requestsTo (path).size(); }

    // A missing panel is recorded as a test failure.
    static AdComponent& adPanel (PluginProcessorEditor& editor)
    {
        auto* panel = findChild<AdComponent> (editor);
        EXPECT_NE (panel, nullptr);
        return *panel;
    }

    // Shared with the endpoint, so clicks in any panel the test opens are recorded here.
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::unique_ptr<AdEndpoint::ScopedOverride> endpointOverride;
    // Static so the suite-level setup and teardown can create and destroy it.
    static inline std::unique_ptr<LoopbackServer> server;
};

} // namespace

// With no user value stored, opening the editor must start no request fetcher, send no /ad request
// and leave the panel hidden.
TEST_F (AdTest, NoUserValueSendsNothing)
{
    const auto before = count ("/ad");
    auto& editor = openEditor();
    tick();
    EXPECT_EQ (adPanel (editor).manager->requestFetcher, nullptr) << "no request was started";
    EXPECT_EQ (count ("/ad"), before);
    EXPECT_FALSE (processor->adPanelVisible.load());
}

TEST_F (AdTest, OneRequestThenTheImageThenTheReadyPanel)
{
    // The test drives an AdManager directly, without an editor.
    storeUserValue();
    const auto ads = count ("/ad"), images = count ("/png");

    AdManager manager;
    int ready = 0;
    manager.onReady = [&] { ++ready; };
    manager.fetchAdvertisement();
    manager.fetchAdvertisement(); // still running: no second request

    // Waits for the first onReady before checking that the workers have stopped.
    ASSERT_TRUE (testenv::pumpUntil ([&] { return ready > 0; }));

    // Once no worker runs any more, whatever they posted has arrived after a tick.
    ASSERT_TRUE (pumpUntil ([&] { return ! manager.requestFetcher->isThreadRunning() && ! manager.imageFetcher->isThreadRunning(); }));
    tick();
    // Exactly one call, so a second onReady posted by either worker would show here.
    EXPECT_EQ (ready, 1);

    const auto sent = server->requestsTo ("/ad");
    ASSERT_EQ (sent.size(), ads + 1);
    EXPECT_EQ (sent.getLast().method, "POST");
    EXPECT_EQ (sent.getLast().query, "");
    // A form-encoded body with the client text and the stored value, and no query string; with the
    // value stored above the body ends in "&user=token-123".
    EXPECT_EQ (sent.getLast().body, "client=" + AdvertisementTexts::getClientText() + "&user=token-123");
    EXPECT_EQ (sent.getLast().contentType, "application/x-www-form-urlencoded");

    // Exactly one image GET for the address in the reply, which decodes to its 100 x 50 size.
    ASSERT_EQ (count ("/png"), images + 1);
    EXPECT_EQ (server->requestsTo ("/png").getLast().method, "GET");
    EXPECT_EQ (manager.adPublicId, "ad-7");
    EXPECT_EQ (manager.adCopyHighlighted, "new reverb");
    EXPECT_EQ (manager.image.getWidth(), 100);
    EXPECT_EQ (manager.image.getHeight(), 50);
}

// Each reply lacks a usable advertisement or comes with a 404 status: an empty body, JSON null, an
// array, an empty object, non-JSON text, 50,000 opening brackets, a 70,000-character body, and a
// well-formed advertisement under 404. Each must start no image fetch, call no onReady and leave
// the id empty.
TEST_F (AdTest, RepliesWithoutAnAdvertisementShowNothing)
{
    storeUserValue();

    struct Case { const char* name; juce::String body; int status; };
    const Case cases[] = {
        { "empty", {}, 200 },
        { "null", "null", 200 },
        { "array", "[]", 200 },
        { "empty object", "{}", 200 },
        { "garbage", "<html>", 200 },
        { "deep nesting", juce::String::repeatedString ("[", 50000), 200 },
        { "over 64 KiB", "{\"ad_copy\":\"" + juce::String::repeatedString ("a", 70000) + "\"}", 200 },
        { "404 with an advertisement", replyJson (server->address ("/png?w=10&h=10"), {}, {}), 404 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server->setRoute ("ad", c.body, c.status);
        // The second count covers every path, so the check below shows that the /ad request was
        // the only one sent.
        const auto ads = count ("/ad"), images = server->requests().size();

        AdManager manager;
        int ready = 0;
        manager.onReady = [&] { ++ready; };
        manager.fetchAdvertisement();
        // With no ready callback to wait for, the loop waits until the request is logged and its
        // worker has stopped.
        ASSERT_TRUE (testenv::pumpUntil ([&] { return count ("/ad") == ads + 1 && ! manager.requestFetcher->isThreadRunning(); }));
        tick(); // the reply the worker posted has arrived

        EXPECT_EQ (manager.imageFetcher, nullptr) << "no image was asked for";
        EXPECT_EQ (ready, 0);
        EXPECT_EQ (server->requests().size(), images + 1); // the request only, no image
        EXPECT_TRUE (manager.adPublicId.isEmpty());
    }
}

// When the image fails, onReady still fires with the reply's text and no image. The requested flag
// says whether the image address ever reached the server: the 404, the 4-byte body and the 3000 x
// 2 image are fetched and then rejected, while an empty address, an ftp address and a file address
// are never fetched.
TEST_F (AdTest, ImageFailuresStillShowThePanelWithoutAnImage)
{
    storeUserValue();
    // Text after the last colon of the server's address, so for an address ending in ":40123" this
    // gives "40123". The ftp case therefore names the same server and port and differs only in
    // scheme.
    const auto port = server->address ("").fromLastOccurrenceOf (":", false, false);

    struct Case { const char* name; juce::String imageUrl; bool requested; };
    const Case cases[] = {
        { "no image address", {}, false },
        { "404", server->address ("/404"), true },
        { "4 bytes", server->address ("/tiny"), true },
        { "too large", server->address ("/png?w=3000&h=2"), true },
        { "not https", "ftp://127.0.0.1:" + port + "/png?w=10&h=10", false },
        { "local file", "file:///dev/null", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server->setRoute ("ad", replyJson (c.imageUrl, {}, {}));
        const auto before = server->requests().size();

        AdManager manager;
        int ready = 0;
        manager.onReady = [&] { ++ready; };
        manager.fetchAdvertisement();
        ASSERT_TRUE (testenv::pumpUntil ([&] { return ready > 0; }));

        EXPECT_FALSE (manager.image.isValid());
        EXPECT_EQ (manager.adCopy, "Meet the new reverb today");
        // Every path is counted: +1 is the /ad request alone, +2 adds the image.
        EXPECT_EQ (server->requests().size(), before + (c.requested ? 2 : 1));
    }
}

// Only a reply with both an https link and button text gets the small close button beside a link
// button. Every other case, including an https link containing $( and ${, an http link and a bare
// file path, gets the wide close button alone.
TEST_F (AdTest, PanelButtonsFollowTheLink)
{
    storeUserValue();

    struct Case { const char* name; juce::String link; juce::String text; bool small; };
    const Case cases[] = {
        { "link and text", "https://example.com/offer", "Visit", true },
        { "link only", "https://example.com/offer", {}, false },
        { "text only", {}, "Visit", false },
        { "shell characters", "https://example.com/$(touch${IFS}/tmp/x)", "Visit", false },
        { "not https", "http://example.com/offer", "Visit", false },
        { "executable path", "/usr/bin/xterm", "Visit", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server->setRoute ("ad", replyJson (server->address ("/png?w=100&h=50"), c.link, c.text));

        // Each case opens a fresh editor and closes it at the end of the iteration.
        auto& editor = openEditor();
        auto& panel = adPanel (editor);
        // The processor flag is set before the panel updates, so a tick follows before its
        // visibility is checked.
        ASSERT_TRUE (pumpUntil ([&] { return processor->adPanelVisible.load(); }));
        tick();
        EXPECT_TRUE (panel.isVisible());

        auto* wide = findById (panel, "adCloseButton");
        auto* small = findById (panel, "adCloseButtonSmall");
        auto* link = findById (panel, "adLinkButton");
        ASSERT_TRUE (wide != nullptr && small != nullptr && link != nullptr);

        EXPECT_EQ (wide->isVisible(), ! c.small);
        EXPECT_EQ (small->isVisible(), c.small);
        EXPECT_EQ (link->isVisible(), c.small);

        if (c.small)
        {
            // In design coordinates the two buttons share the row at y 390, each 127 x 26, with
            // the close button at x 236 and the link at x 378.
            EXPECT_EQ (small->getBounds(), juce::Rectangle<int> (236, 390, 127, 26));
            EXPECT_EQ (link->getBounds(), juce::Rectangle<int> (378, 390, 127, 26));
            // The link button shows the reply's link_button_text.
            EXPECT_EQ (static_cast<SvgButton*> (link)->getText(), c.text);

            click (*link);
            // One click opens exactly the reply's link once and leaves the advertisement ready.
            EXPECT_EQ (launcher->opened, juce::StringArray (c.link));
            EXPECT_TRUE (panel.isAdReady());
            // Cleared after the only kind of case that clicks, so the check after the loop sees
            // launches from any other case.
            launcher->opened.clear();
        }
        else
        {
            // Alone, the close button is wider (211) and starts at x 265.
            EXPECT_EQ (wide->getBounds(), juce::Rectangle<int> (265, 390, 211, 26));
        }

        closeEditor();
    }

    EXPECT_TRUE (launcher->opened.isEmpty());
}

// Closing the panel hides it and clears both the ready state and the processor flag. With an id,
// exactly one POST goes to /view carrying the id and the stored value; without one, no view
// fetcher is created and no /view request is sent.
TEST_F (AdTest, CloseReportsTheViewOnce)
{
    storeUserValue();

    // The empty id makes replyJson leave ad_public_id out of the reply.
    for (const juce::String id : { "ad-7", "" })
    {
        SCOPED_TRACE (id.isEmpty() ? "without an id" : "with an id");
        server->setRoute ("ad", replyJson (server->address ("/png?w=100&h=50"), {}, {}, id));
        const auto views = count ("/view");

        auto& editor = openEditor();
        auto& panel = adPanel (editor);
        ASSERT_TRUE (pumpUntil ([&] { return processor->adPanelVisible.load(); }));
        tick();

        click (*findById (panel, "adCloseButton"));
        tick();
        EXPECT_FALSE (panel.isAdReady());
        EXPECT_FALSE (processor->adPanelVisible.load());
        EXPECT_FALSE (panel.isVisible());

        if (id.isEmpty())
        {
            EXPECT_EQ (panel.manager->viewFetcher, nullptr) << "no report was started";
            // An extra tick gives any late report a chance to be sent before the count is
            // compared.
            tick();
            EXPECT_EQ (count ("/view"), views);
        }
        else
        {
            ASSERT_TRUE (pumpUntil ([&] { return count ("/view") == views + 1; }));
            const auto report = server->requestsTo ("/view").getLast();
            EXPECT_EQ (report.method, "POST");
            EXPECT_EQ (report.query, "");
            // No client field here, unlike the advertisement request's body.
            EXPECT_EQ (report.body, "ad_public_id=ad-7&user=token-123");
        }

        closeEditor();
    }
}

// A bare AdComponent at its design bounds, with no editor, fetches the default 100 x 50 grey
// image.
TEST_F (AdTest, ImageIsDrawnCentredOnTheCard)
{
    storeUserValue();
    AdComponent panel;
    panel.setBounds (AdComponent::designBounds);
    bool ready = false;
    panel.onReady = [&] { ready = true; };
    panel.manager->fetchAdvertisement();
    ASSERT_TRUE (testenv::pumpUntil ([&] { return ready; }));

    // At scale 1.0 snapshot pixels match component coordinates.
    const auto snapshot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    // The two other points are the image's corner pixels: 371 - 50 = 321 and 257 - 25 = 232 give
    // the top left, and 321 + 99 = 420 and 232 + 49 = 281 give the bottom right.
    const juce::Colour grey (0xff808080);

    // 100 x 50 centred on (371, 257): corners inside are the image's grey.
    for (auto p : { juce::Point<int> (371, 257), juce::Point<int> (321, 232), juce::Point<int> (420, 281) })
        EXPECT_EQ (snapshot.getPixelAt (p.x, p.y), grey) << p.toString();
}

// A /stall address holds its request open. Closing the editor must return well inside the 30 s
// timeout and show nothing, whether the advertisement request itself stalls or the image request
// named by an answered reply stalls.
TEST_F (AdTest, ClosingTheEditorMidRequestIsPromptAndSilent)
{
    storeUserValue();

    struct Case { const char* name; juce::String service; juce::String image; };
    const Case cases[] = {
        { "stalled request", server->address ("/stall"), {} },
        { "stalled image", server->address ("/ad"), server->address ("/stall") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server->setRoute ("ad", replyJson (c.image, {}, {}));

        // Starts from the fixture's endpoint and changes only the service address and the timeout;
        // this override lasts for one iteration.
        AdEndpoint endpoint = AdEndpoint::current();
        endpoint.serviceAddress = c.service;
        endpoint.timeoutMilliseconds = 30000;
        AdEndpoint::ScopedOverride scoped (endpoint);

        const auto stalls = count ("/stall"), ads = count ("/ad");
        openEditor();
        // Waiting for the stalled request to be logged makes the close happen while it is in
        // flight.
        ASSERT_TRUE (pumpUntil ([&] { return count ("/stall") == stalls + 1; }));

        // Far sooner than the stalled request would time out.
        const auto start = juce::Time::getMillisecondCounter();
        closeEditor();
        // The limit is 30000 / 3 = 10000 ms.
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32) endpoint.timeoutMilliseconds / 3);

        tick(); // anything the aborted workers posted has arrived
        EXPECT_FALSE (processor->adPanelVisible.load());
        // The stalled address was hit exactly once, so nothing retried it.
        EXPECT_EQ (count ("/stall"), stalls + 1);
        // In the stalled-image case the /ad request was answered, which is the +1.
        EXPECT_EQ (count ("/ad"), ads + (c.image.isEmpty() ? 0 : 1));
    }
}

// The StalledResolver holds lookups of the named host. Closing the editor must not wait for a held
// lookup, whether it belongs to the advertisement request, the image or the view report.
TEST_F (AdTest, ClosingTheEditorWhileAHostNameResolvesIsPromptAndSilent)
{
    storeUserValue();
    const juce::String host ("stalled-resolver.invalid");

    struct Case { const char* name; juce::String service; juce::String image; juce::String view; };
    const Case cases[] = {
        { "advertisement request", "http://" + host + "/ad", {}, {} },
        { "image named by the reply", server->address ("/ad"), "https://" + host + "/ad.png", {} },
        { "view report", server->address ("/ad"), server->address ("/png?w=100&h=50"), "http://" + host + "/view" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server->setRoute ("ad", replyJson (c.image, {}, {}));

        AdEndpoint endpoint = AdEndpoint::current();
        endpoint.serviceAddress = c.service;
        // Only the view case replaces the view address.
        endpoint.viewAddress = c.view.isNotEmpty() ? c.view : endpoint.viewAddress;
        endpoint.timeoutMilliseconds = 30000;
        AdEndpoint::ScopedOverride scoped (endpoint);
        StalledResolver resolver (host.toStdString());

        auto& editor = openEditor();

        // A view report is only sent after the panel is shown and closed, so this case shows the
        // panel and clicks close first.
        if (c.view.isNotEmpty())
        {
            ASSERT_TRUE (pumpUntil ([&] { return processor->adPanelVisible.load(); }));
            tick();
            click (*findById (adPanel (editor), "adCloseButton"));
        }

        // Exactly one lookup has entered the resolver, so the editor closes while that lookup is
        // held.
        ASSERT_TRUE (pumpUntil ([&] { return resolver.getNumEntered() == 1; }));
        closeEditor();
        // The lookup is still held after the close returns, which shows the close did not wait for
        // it.
        EXPECT_EQ (resolver.getNumHeld(), 1) << "closing the editor waited for the name lookup";

        // The held lookup is released and finishes before the resolver goes out of scope at the
        // end of the iteration.
        resolver.release();
        ASSERT_TRUE (resolver.waitUntilNoneHeld (10000));
        tick(); // anything the aborted workers posted has arrived
        EXPECT_FALSE (processor->adPanelVisible.load());
    }
}

// Once the image body has arrived, decoding of the 1024 x 1024 JPEG is under way. Closing the
// editor must still return within 2 s, and the image must have been requested only once.
TEST_F (AdTest, ClosingTheEditorMidDecodeIsPrompt)
{
    // 47,506 progressive scans: seconds of decoding for a decoder that neither caps scans nor stops.
    storeUserValue();
    server->setRoute ("scans.jpg", testimages::manyScanJpeg (1024, 1024, 47506));
    server->setRoute ("ad", replyJson (server->address ("/scans.jpg"), {}, {}));
    const auto images = count ("/scans.jpg");

    auto& editor = openEditor();
    auto& manager = *adPanel (editor).manager;
    ASSERT_TRUE (pumpUntil ([&] { return manager.imageFetcher != nullptr && manager.imageFetcher->hasReceivedBody(); }));

    const auto start = juce::Time::getMillisecondCounter();
    closeEditor();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
    EXPECT_EQ (count ("/scans.jpg"), images + 1);
}

// The manager is destroyed after its worker has posted the reply but before the message loop
// delivers it, so onReady must never run.
TEST_F (AdTest, AReplyPostedAfterTheManagerWentIsDropped)
{
    storeUserValue();
    const auto ads = count ("/ad");
    int ready = 0;

    {
        AdManager manager;
        manager.onReady = [&] { ++ready; };
        manager.fetchAdvertisement();

        // Without running the message loop: the reply is posted but not delivered.
        const auto end = juce::Time::getMillisecondCounter() + 10000;

        // Sleeps rather than pumping messages, so the posted reply stays queued, for up to 10 s.
        while (manager.requestFetcher->isThreadRunning() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);

        ASSERT_FALSE (manager.requestFetcher->isThreadRunning());
    }

    tick(); // the posted reply arrives
    EXPECT_EQ (ready, 0);
    EXPECT_EQ (count ("/ad"), ads + 1);
}

// After an editor has shown the panel, a second editor whose request gets a 404 must clear the
// processor flag, keep its panel hidden and show the interface's screen instead.
TEST_F (AdTest, ANewEditorAfterAnOpenPanelWhoseFetchFailsShowsTheScreen)
{
    storeUserValue();
    openEditor();
    finishStartup();
    ASSERT_TRUE (pumpUntil ([&] { return processor->adPanelVisible.load(); }));

    // From now on every /ad request gets an empty 404 reply.
    server->setRoute ("ad", juce::String(), 404);
    auto& editor = openEditor();
    // The fetcher's raw pointer is taken here so the wait below does not depend on the panel
    // lookup again.
    auto* fetcher = adPanel (editor).manager->requestFetcher.get();
    ASSERT_NE (fetcher, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return ! fetcher->isThreadRunning(); }));
    tick (2); // the failed reply has arrived, and the interface has looked at it

    EXPECT_FALSE (processor->adPanelVisible.load());
    EXPECT_FALSE (adPanel (editor).isVisible());
    auto* interface = findChild<PluginInterface> (editor);
    ASSERT_NE (interface, nullptr);
    EXPECT_TRUE (interface->screen.isVisible());
}
