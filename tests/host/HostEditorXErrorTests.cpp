// A host whose X error handler quits (as GTK 2's does) opens and closes the plug-in's editor
// while focus and XEMBED focus messages arrive and windows vanish under it: the host must never
// see an X error the plug-in's windows cause.
//
// JUCE's X11 declarations (XWindowSystem, the Xlib types) come with its header only when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "TestEnvironment.h"

#if JUCE_LINUX || JUCE_BSD

#include <dlfcn.h>
#include <elf.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int hostQuitCode = 66;
constexpr int editorCycles = 50;

// The host side's connections: the host's own (JUCE's in this process) and the test's.
std::vector<::Display*> hostSideDisplays;

// The host's handler. Errors on the host side's connections are the host's business (here: its
// embedding code touching the plug-in window the test destroyed, or the test walking windows
// that come and go); any other one quits.
int quitOnXError (::Display* display, ::XErrorEvent* event)
{
    if (std::find (hostSideDisplays.begin(), hostSideDisplays.end(), display) != hostSideDisplays.end())
        return 0;

    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error reached the host's handler: %s, request %d, resource 0x%lx\n",
                  text, (int) event->request_code, event->resourceid);
    std::fflush (stderr);
    std::_Exit (hostQuitCode);
}

// Stands in for a window manager on its own connection: keeps giving the focus to a window
// inside a frame and destroying the frame, so that the focus and the windows above it vanish
// while the plug-in asks who has the focus.
class FocusChurn
{
public:
    FocusChurn() : display (XOpenDisplay (nullptr))
    {
        if (display != nullptr)
            thread = std::thread ([this] { run(); });
    }

    ~FocusChurn()
    {
        stop = true;

        if (thread.joinable())
            thread.join();

        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isRunning() const { return display != nullptr; }

    ::Display* const display;

private:
    void run()
    {
        const auto root = DefaultRootWindow (display);
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;

        while (! stop)
        {
            const auto frame = XCreateWindow (display, root, 0, 0, 20, 20, 0, CopyFromParent, InputOutput,
                                              CopyFromParent, CWOverrideRedirect, &attributes);
            const auto client = XCreateSimpleWindow (display, frame, 0, 0, 10, 10, 0, 0, 0);
            XMapWindow (display, client);
            XMapWindow (display, frame);
            XSetInputFocus (display, client, RevertToParent, CurrentTime);
            XSync (display, False);
            XDestroyWindow (display, frame);
            XSync (display, False);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    std::atomic<bool> stop { false };
    std::thread thread;
};

// The test's own connection, sending real events through the X server.
class EventSender
{
public:
    // Also creates the atoms a window manager would have made, which JUCE only looks up: without
    // them it ignores WM_TAKE_FOCUS and sets properties named by atom 0 (another error of its own).
    EventSender()
        : display (XOpenDisplay (nullptr)),
          xembed (display != nullptr ? XInternAtom (display, "_XEMBED", False) : 0),
          xembedInfo (display != nullptr ? XInternAtom (display, "_XEMBED_INFO", False) : 0),
          protocols (display != nullptr ? XInternAtom (display, "WM_PROTOCOLS", False) : 0),
          takeFocus (display != nullptr ? XInternAtom (display, "WM_TAKE_FOCUS", False) : 0)
    {
        if (display == nullptr)
            return;

        for (const char* name : { "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
                                  "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    ~EventSender()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // The plug-in's window: the window below the host's that carries XEMBED information and
    // is mapped; 0 while there is none.
    ::Window findPluginWindow (::Window hostWindow)
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, hostWindow, &root, &parent, &children, &count) == 0)
            return 0;

        ::Window found = 0;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            if (hasXEmbedInfo (children[i]) && isViewable (children[i]))
                found = children[i];
            else
                found = findPluginWindow (children[i]);
        }

        if (children != nullptr)
            XFree (children);

        return found;
    }

    void sendXEmbed (::Window window, long message)
    {
        send (window, xembed, CurrentTime, message);
    }

    void sendTakeFocus (::Window window)
    {
        send (window, protocols, (long) takeFocus, CurrentTime);
    }

    void focus (::Window window)
    {
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    void destroy (::Window window)
    {
        XDestroyWindow (display, window);
        XSync (display, False);
    }

    ::Display* const display;

private:
    bool hasXEmbedInfo (::Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        const auto found = XGetWindowProperty (display, window, xembedInfo, 0, 2, False, AnyPropertyType,
                                               &type, &format, &items, &left, &data) == Success
                           && type != None;

        if (data != nullptr)
            XFree (data);

        return found;
    }

    bool isViewable (::Window window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    void send (::Window window, Atom type, long first, long second)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = first;
        event.xclient.data.l[1] = second;
        XSendEvent (display, window, False, NoEventMask, &event);
        XSync (display, False);
    }

    const Atom xembed, xembedInfo, protocols, takeFocus;
};

constexpr long xembedFocusIn = 4;
constexpr long xembedFocusOut = 5;

// The bundle's one plug-in, or nullptr with the child's exit code in failure (3: not found, 4: not
// created).
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormatManager& formats, const juce::String& bundle, int& failure)
{
    formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat (0)->findAllTypesForFile (found, bundle);

    if (found.size() != 1)
    {
        failure = 3;
        return nullptr;
    }

    juce::String error;
    auto instance = formats.createPluginInstance (*found[0], 44100.0, 512, error);
    failure = instance == nullptr ? 4 : 0;
    return instance;
}

// Runs in a child process; returns 0 when every cycle ran (an X error that reaches the host's
// handler ends the process with hostQuitCode before that).
int openAndCloseTheEditorUnderFocusTraffic()
{
    const char* bundle = std::getenv ("MQD_VST3_BUNDLE");
    EventSender sender; // before the plug-in opens its connection and looks up the atoms

    if (bundle == nullptr || sender.display == nullptr)
        return 2;

    juce::AudioPluginFormatManager formats;
    int failure = 0;
    auto instance = loadPlugin (formats, juce::String (bundle), failure);

    if (instance == nullptr)
        return failure;

    const auto hostDisplay = juce::XWindowSystem::getInstance()->getDisplay();
    FocusChurn churn;

    if (hostDisplay == nullptr || ! churn.isRunning())
        return 5;

    hostSideDisplays = { hostDisplay, sender.display, churn.display };

    XSetErrorHandler (quitOnXError);

    for (int cycle = 0; cycle < editorCycles; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

        if (editor == nullptr)
            return 6;

        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);

        ::Window pluginWindow = 0;
        const auto hostWindow = (::Window) editor->getPeer()->getNativeHandle();

        if (! testenv::pumpUntil ([&] { return (pluginWindow = sender.findPluginWindow (hostWindow)) != 0; }))
        {
            std::fprintf (stderr, "cycle %d: the plug-in's window did not appear\n", cycle);
            return 7;
        }

        // Focus moves in and out while the window manager stand-in takes it away.
        sender.focus (pluginWindow);
        sender.sendXEmbed (pluginWindow, xembedFocusIn);
        testenv::pumpMessages (10);
        sender.sendXEmbed (pluginWindow, xembedFocusOut);
        sender.focus (pluginWindow);
        sender.sendXEmbed (pluginWindow, xembedFocusIn);
        testenv::pumpMessages (10);

        if (cycle % 2 == 0)
        {
            // The window goes away under the plug-in (as when the host destroys its parent)
            // with focus messages for it still queued.
            sender.sendXEmbed (pluginWindow, xembedFocusOut);
            sender.sendTakeFocus (pluginWindow);
            sender.destroy (pluginWindow);
            testenv::pumpMessages (20);
        }
        else
        {
            // Closed with focus messages still queued for it.
            sender.sendXEmbed (pluginWindow, xembedFocusOut);
            sender.sendTakeFocus (pluginWindow);
        }

        editor.reset();
        testenv::pumpMessages (10);
    }

    // What is still queued or in flight for the closed windows.
    testenv::pumpMessages (300);
    instance.reset();
    testenv::pumpMessages (100);
    return 0;
}

// X errors on the test's own connection, counted by the host's handler and by a handler that
// someone installs on top of the plug-in's and that passes errors on.
::Display* testDisplay = nullptr;
int hostHandlerCalls = 0;
int topHandlerCalls = 0;
XErrorHandler behindTopHandler = nullptr;

int countXError (::Display* display, ::XErrorEvent*)
{
    hostHandlerCalls += display == testDisplay ? 1 : 0;
    return 0;
}

int countAndPassOn (::Display* display, ::XErrorEvent* event)
{
    topHandlerCalls += display == testDisplay ? 1 : 0;
    return behindTopHandler != nullptr ? behindTopHandler (display, event) : 0;
}

XErrorHandler currentXErrorHandler()
{
    const auto current = XSetErrorHandler (countXError);
    XSetErrorHandler (current);
    return current;
}

// The shared library inside the bundle, as JUCE's VST3 hosting opens it.
juce::File moduleLibrary (const juce::File& bundle)
{
    struct utsname names {};
    uname (&names);
    return bundle.getChildFile ("Contents")
        .getChildFile (juce::String (names.machine) + "-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

// A copy of the bundle whose module the loader may unload. GCC gives a few symbols of the C++
// library headers the binding STB_GNU_UNIQUE, and glibc never unloads a module that defines one;
// a module built without them (another compiler, -fno-gnu-unique) unloads. The copy binds them
// as plain globals.
bool copyAsUnloadable (const juce::File& bundle, const juce::File& copy)
{
    if (! bundle.copyDirectoryTo (copy))
        return false;

    const auto library = moduleLibrary (copy);
    juce::MemoryBlock data;

    if (! library.loadFileAsData (data) || data.getSize() < sizeof (Elf64_Ehdr))
        return false;

    auto* bytes = static_cast<char*> (data.getData());
    const auto size = data.getSize();
    Elf64_Ehdr header;
    std::memcpy (&header, bytes, sizeof (header));

    if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_shentsize != sizeof (Elf64_Shdr) || header.e_shoff + (size_t) header.e_shnum * sizeof (Elf64_Shdr) > size)
        return false;

    for (int i = 0; i < header.e_shnum; ++i)
    {
        Elf64_Shdr section;
        std::memcpy (&section, bytes + header.e_shoff + (size_t) i * sizeof (Elf64_Shdr), sizeof (section));

        if (section.sh_type != SHT_DYNSYM || section.sh_entsize != sizeof (Elf64_Sym) || section.sh_offset + section.sh_size > size)
            continue;

        for (size_t offset = 0; offset + sizeof (Elf64_Sym) <= section.sh_size; offset += sizeof (Elf64_Sym))
        {
            Elf64_Sym symbol;
            auto* at = bytes + section.sh_offset + offset;
            std::memcpy (&symbol, at, sizeof (symbol));

            if (ELF64_ST_BIND (symbol.st_info) == STB_GNU_UNIQUE)
            {
                symbol.st_info = ELF64_ST_INFO (STB_GLOBAL, ELF64_ST_TYPE (symbol.st_info));
                std::memcpy (at, &symbol, sizeof (symbol));
            }
        }
    }

    return library.replaceWithData (bytes, size);
}

bool isLoaded (const juce::File& library)
{
    void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_NOLOAD);

    if (handle != nullptr)
        dlclose (handle);

    return handle != nullptr;
}

// Runs in a child process: opens and closes the editor (the plug-in's X error handler goes in
// front of the host's), optionally with another handler installed on top of the plug-in's,
// unloads the module, then raises an X error. Returns 0 when the error went through the handlers
// still in place and the module stayed loaded exactly when a handler on top still needs it.
int unloadTheModule (bool handlerOnTop)
{
    const char* builtBundle = std::getenv ("MQD_VST3_BUNDLE");
    testDisplay = XOpenDisplay (nullptr);

    if (builtBundle == nullptr || testDisplay == nullptr)
        return 2;

    const juce::File original (juce::String::fromUTF8 (builtBundle));
    const auto bundle = testenv::homeFolder().getChildFile (original.getFileName());

    if (! copyAsUnloadable (original, bundle))
        return 11;

    XSetErrorHandler (countXError);

    {
        juce::AudioPluginFormatManager formats;
        int failure = 0;
        auto instance = loadPlugin (formats, bundle.getFullPathName(), failure);

        if (instance == nullptr)
            return failure;

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

        if (editor == nullptr)
            return 5;

        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);

        if (! testenv::pumpUntil ([] { return currentXErrorHandler() != countXError; }))
            return 6;

        if (handlerOnTop)
            behindTopHandler = XSetErrorHandler (countAndPassOn);

        editor.reset();
        testenv::pumpMessages (50);
        instance.reset();
        testenv::pumpMessages (50);
    }

    const auto library = moduleLibrary (bundle);

    if (! isLoaded (library))
        return 7;

    // JUCE's VST3 hosting closes its modules when it shuts down.
    juce::DeletedAtShutdown::deleteAll();

    if (isLoaded (library) != handlerOnTop)
    {
        std::fprintf (stderr, "the module is %s after the unload\n", handlerOnTop ? "gone" : "still loaded");
        return 8;
    }

    if (currentXErrorHandler() != (handlerOnTop ? countAndPassOn : countXError))
        return 9;

    // A request naming a window that no longer exists fails with BadWindow.
    hostHandlerCalls = topHandlerCalls = 0;
    const auto window = XCreateSimpleWindow (testDisplay, DefaultRootWindow (testDisplay), 0, 0, 4, 4, 0, 0, 0);
    XDestroyWindow (testDisplay, window);
    XSync (testDisplay, False);
    XWindowAttributes attributes;
    XGetWindowAttributes (testDisplay, window, &attributes);
    XSync (testDisplay, False);

    if (hostHandlerCalls != 1 || topHandlerCalls != (handlerOnTop ? 1 : 0))
    {
        std::fprintf (stderr, "host handler %d, handler on top %d\n", hostHandlerCalls, topHandlerCalls);
        return 10;
    }

    XCloseDisplay (testDisplay);
    return 0;
}
} // namespace

TEST (HostEditorXErrors, OpeningAndClosingTheEditorUnderFocusTrafficNeverQuitsTheHost)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";

    // The child starts afresh from main(), like a host process of its own.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT ({
                     const auto result = openAndCloseTheEditorUnderFocusTraffic();
                     testenv::homeFolder().deleteRecursively();
                     std::_Exit (result);
                 },
                 ::testing::ExitedWithCode (0), "");
}

// A handler that someone installs on top of the plug-in's and that passes errors on still calls
// into the module after the host has unloaded it: the module must stay loaded then, and only then.
TEST (HostEditorXErrors, UnloadingTheModuleKeepsItLoadedOnlyForAHandlerOnTopOfThePlugins)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";

    GTEST_FLAG_SET (death_test_style, "threadsafe");

    for (const bool handlerOnTop : { false, true })
    {
        SCOPED_TRACE (handlerOnTop ? "a handler on top" : "the plug-in's handler on top");
        EXPECT_EXIT ({
                         const auto result = unloadTheModule (handlerOnTop);
                         testenv::homeFolder().deleteRecursively();
                         std::_Exit (result);
                     },
                     ::testing::ExitedWithCode (0), "");
    }
}

#endif
