// JUCE's X11 declarations (XWindowSystem, the Xlib types) come with its header only when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "XErrorGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace
{
using ErrorHandler = int (*) (::Display*, ::XErrorEvent*);
using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

std::mutex installLock;
bool installed = false;

// Our own reference to the Xlib JUCE loads, so that it stays loaded while it may call our handler.
void* xlib = nullptr;
SetErrorHandler setErrorHandler = nullptr;

// Called from whichever thread reads the failing connection.
std::atomic<ErrorHandler> replacedHandler { nullptr };

bool isJuceDisplay (::Display* display)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return display != nullptr && windowSystem != nullptr && display == windowSystem->getDisplay();
}

int handleError (::Display* display, ::XErrorEvent* event)
{
    if (isJuceDisplay (display))
        return 0;

    if (auto replaced = replacedHandler.load())
        return replaced (display, event);

    return 0;
}

// Puts the replaced handler back when the module unloads (or the process ends).
struct UninstallOnUnload
{
    ~UninstallOnUnload() { XErrorGuard::uninstall(); }
};

UninstallOnUnload uninstallOnUnload;
} // namespace

void XErrorGuard::install()
{
    const std::lock_guard<std::mutex> lock (installLock);

    if (installed)
        return;

    if (xlib == nullptr)
        xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

    if (xlib == nullptr)
        return;

    setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (xlib, "XSetErrorHandler"));

    if (setErrorHandler == nullptr)
        return;

    // Xlib hands back its default handler when none was set, never null.
    replacedHandler = setErrorHandler (handleError);
    installed = true;
}

bool XErrorGuard::uninstall()
{
    const std::lock_guard<std::mutex> lock (installLock);

    if (! installed)
        return false;

    const auto current = setErrorHandler (replacedHandler.load());

    if (current != handleError)
    {
        // Someone installed theirs on top of ours: keep it, and keep passing errors on behind it.
        setErrorHandler (current);
        return false;
    }

    installed = false;
    dlclose (xlib);
    xlib = nullptr;
    setErrorHandler = nullptr;
    return true;
}

bool XErrorGuard::isInstalled()
{
    const std::lock_guard<std::mutex> lock (installLock);
    return installed;
}

#else

void XErrorGuard::install() {}
bool XErrorGuard::uninstall() { return false; }
bool XErrorGuard::isInstalled() { return false; }

#endif
