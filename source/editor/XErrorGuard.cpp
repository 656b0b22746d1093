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

// Set once this module can no longer unload.
bool modulePinned = false;

// A handler on top of ours keeps calling ours, so the code must stay mapped: marks this module
// as never to be unloaded. Only works before an unload has begun (during one, the loader unmaps
// the module whatever its destructors do).
void keepModuleLoaded()
{
    if (modulePinned)
        return;

    ::Dl_info info {};

    if (dladdr (reinterpret_cast<void*> (&handleError), &info) == 0 || info.dli_fname == nullptr)
        return;

    // The handle stays open: the module stays loaded for the rest of the process.
    modulePinned = dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

// Under installLock. Puts the replaced handler back if ours is still the current one; otherwise
// leaves the handler on top in place and, if asked, keeps the module loaded for it.
bool removeHandler (bool keepModuleIfCovered)
{
    if (! installed)
        return false;

    const auto current = setErrorHandler (replacedHandler.load());

    if (current != handleError)
    {
        // Someone installed theirs on top of ours: keep it, and keep passing errors on behind it.
        setErrorHandler (current);

        if (keepModuleIfCovered)
            keepModuleLoaded();

        return false;
    }

    installed = false;
    dlclose (xlib);
    xlib = nullptr;
    setErrorHandler = nullptr;
    return true;
}

// Under installLock. Keeps the module loaded if a handler now sits on top of ours.
void keepModuleLoadedIfCovered()
{
    if (! installed || modulePinned)
        return;

    const auto current = setErrorHandler (handleError);
    setErrorHandler (current);

    if (current != handleError)
        keepModuleLoaded();
}

// The last moment before the host unloads the module: JUCE's shutdown once its last plug-in
// instance has gone. JUCE's display closes in the same shutdown, after this check, so ours stays
// in place until the module unloads; a handler installed on top of it by then keeps the module.
struct CoverCheckAtShutdown : public juce::DeletedAtShutdown
{
    ~CoverCheckAtShutdown() override;
};

CoverCheckAtShutdown* coverCheck = nullptr;

CoverCheckAtShutdown::~CoverCheckAtShutdown()
{
    const std::lock_guard<std::mutex> lock (installLock);
    coverCheck = nullptr;
    keepModuleLoadedIfCovered();
}

// Puts the replaced handler back when the module unloads (or the process ends). Too late to keep
// the module then: a handler on top of ours stays in place.
struct UninstallOnUnload
{
    ~UninstallOnUnload()
    {
        const std::lock_guard<std::mutex> lock (installLock);
        removeHandler (false);
    }
};

UninstallOnUnload uninstallOnUnload;
} // namespace

void XErrorGuard::install()
{
    const std::lock_guard<std::mutex> lock (installLock);

    // Again after each JUCE shutdown: the guard may outlive one when instances come and go.
    if (coverCheck == nullptr)
        coverCheck = new CoverCheckAtShutdown();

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
    return removeHandler (true);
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
