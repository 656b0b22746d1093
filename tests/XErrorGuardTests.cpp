// JUCE's X11 declarations (XWindowSystem, the Xlib types) come with its header only when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "XErrorGuard.h"

#if JUCE_LINUX || JUCE_BSD

#include <X11/Xproto.h>

#include <cstdlib>
#include <vector>

namespace
{
struct SeenError
{
    ::Display* display;
    int errorCode;
    int requestCode;
};

std::vector<SeenError> hostSeen, topSeen;
XErrorHandler behindTop = nullptr;

// Stands in for the host's handler.
int hostHandler (::Display* display, ::XErrorEvent* event)
{
    hostSeen.push_back ({ display, event->error_code, event->request_code });
    return 0;
}

// A handler someone installs on top of the guard's, passing errors on as a chain should.
int handlerOnTop (::Display* display, ::XErrorEvent* event)
{
    topSeen.push_back ({ display, event->error_code, event->request_code });
    return behindTop != nullptr ? behindTop (display, event) : 0;
}

class XErrorGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";

        juceDisplay = juce::XWindowSystem::getInstance()->getDisplay();
        other = XOpenDisplay (nullptr);
        ASSERT_NE (juceDisplay, nullptr);
        ASSERT_NE (other, nullptr);

        // A window id that no longer exists: every request naming it fails with BadWindow.
        deadWindow = XCreateSimpleWindow (other, DefaultRootWindow (other), 0, 0, 4, 4, 0, 0, 0);
        XDestroyWindow (other, deadWindow);
        XSync (other, False);

        XErrorGuard::uninstall();
        hostSeen.clear();
        topSeen.clear();
        outerHandler = XSetErrorHandler (hostHandler);
    }

    void TearDown() override
    {
        if (other == nullptr)
            return;

        XErrorGuard::uninstall();
        XSetErrorHandler (outerHandler);
        XCloseDisplay (other);
    }

    // A synchronous failing request and an asynchronous one, both reported before this returns.
    static void failOn (::Display* display, ::Window window)
    {
        XWindowAttributes attributes;
        XGetWindowAttributes (display, window, &attributes);
        XDestroyWindow (display, window);
        XSync (display, False);
    }

    static XErrorHandler currentHandler()
    {
        const auto current = XSetErrorHandler (hostHandler);
        XSetErrorHandler (current);
        return current;
    }

    ::Display* juceDisplay = nullptr;
    ::Display* other = nullptr;
    ::Window deadWindow = 0;
    XErrorHandler outerHandler = nullptr;
};
} // namespace

TEST_F (XErrorGuardTest, DropsErrorsOnJucesConnectionAndPassesOthersToTheHandlerItReplaced)
{
    XErrorGuard::install();
    XErrorGuard::install(); // a second editor: still one handler in front of the host's
    ASSERT_TRUE (XErrorGuard::isInstalled());
    EXPECT_NE (currentHandler(), hostHandler);

    failOn (juceDisplay, deadWindow);
    EXPECT_TRUE (hostSeen.empty());

    failOn (other, deadWindow);
    ASSERT_EQ (hostSeen.size(), 2u);
    EXPECT_EQ (hostSeen[0].display, other);
    EXPECT_EQ (hostSeen[0].errorCode, BadWindow);
    EXPECT_EQ (hostSeen[0].requestCode, X_GetWindowAttributes);
    EXPECT_EQ (hostSeen[1].requestCode, X_DestroyWindow);

    EXPECT_TRUE (XErrorGuard::uninstall());
    EXPECT_FALSE (XErrorGuard::isInstalled());
    EXPECT_EQ (currentHandler(), hostHandler);

    // Once removed, errors on JUCE's connection reach the host's handler again.
    failOn (juceDisplay, deadWindow);
    ASSERT_EQ (hostSeen.size(), 4u);
    EXPECT_EQ (hostSeen[2].display, juceDisplay);
}

TEST_F (XErrorGuardTest, LeavesAHandlerInstalledOnTopOfItsOwnInPlace)
{
    XErrorGuard::install();
    behindTop = XSetErrorHandler (handlerOnTop);

    EXPECT_FALSE (XErrorGuard::uninstall());
    EXPECT_TRUE (XErrorGuard::isInstalled());
    EXPECT_EQ (currentHandler(), handlerOnTop);

    // The chain still works: the guard behind the top handler drops JUCE's errors only.
    failOn (juceDisplay, deadWindow);
    failOn (other, deadWindow);
    EXPECT_EQ (topSeen.size(), 4u);
    ASSERT_EQ (hostSeen.size(), 2u);
    EXPECT_EQ (hostSeen[0].display, other);
    EXPECT_EQ (hostSeen[1].display, other);

    // Once the top handler has put the guard's back, the guard can go.
    XSetErrorHandler (behindTop);
    EXPECT_TRUE (XErrorGuard::uninstall());
    EXPECT_EQ (currentHandler(), hostHandler);
}

#endif
