#pragma once

// Keeps X errors raised on the plug-in's own X connection (JUCE's display) away from the host's
// X error handler, which may quit the host (GTK 2's does). install() puts a handler in front of
// the current one: errors on JUCE's connection are dropped, every other error goes to the handler
// it replaced. It stays in place until the module unloads: a closed editor's windows can still
// raise errors after the editor has gone (requests still in flight, queued events for them).
// A handler installed on top of ours that passes errors on would call into the unloaded module,
// so then the module stays loaded. Linux only; elsewhere every call does nothing.
class XErrorGuard
{
public:
    // Message thread. Installs the handler the first time; later calls do nothing while it is in place.
    static void install();

    // Puts back the handler install() replaced if ours is still the current one, and returns
    // true then. A handler installed on top of ours stays in place (ours stays installed behind
    // it, and the module stays loaded for good) and this returns false. Also runs when the module
    // unloads.
    static bool uninstall();

    static bool isInstalled();
};
