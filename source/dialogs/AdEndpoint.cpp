/*
 * Holds the advertisement endpoint that is in use, which is the default AdEndpoint unless a
 * ScopedOverride is alive. current() copies the override under a spin lock and then gives the copy
 * a launcher if it has none. Nested overrides stack, because each one keeps the override it
 * replaced and puts it back when destroyed.
 */
#include "AdEndpoint.h"

namespace
{
struct Store
{
    juce::SpinLock lock;
    std::unique_ptr<AdEndpoint> override;
};

Store& store()
{
    // Function-local static, so it is built on first use by either current() or an override.
    static Store s;
    return s;
}

std::shared_ptr<LinkLauncher> systemLauncher()
{
    // One launcher shared by every endpoint that does not allow loopback http.
    static auto launcher = std::make_shared<LinkLauncher>();
    return launcher;
}
} // namespace

AdEndpoint AdEndpoint::current()
{
    AdEndpoint result;

    {
        const juce::SpinLock::ScopedLockType sl (store().lock);

        if (store().override != nullptr)
            result = *store().override;
    }

    // Filled in after the lock is released. A loopback endpoint gets its own launcher built with
    // true; the rest share systemLauncher().
    if (result.launcher == nullptr)
        result.launcher = result.allowLoopbackHttp ? std::make_shared<LinkLauncher> (true) : systemLauncher();

    return result;
}

AdEndpoint::ScopedOverride::ScopedOverride (AdEndpoint replacement)
{
    const juce::SpinLock::ScopedLockType sl (store().lock);
    // Saved so the destructor can restore it; a null value means the defaults were in use.
    previous = std::move (store().override);
    store().override = std::make_unique<AdEndpoint> (std::move (replacement));
}

AdEndpoint::ScopedOverride::~ScopedOverride()
{
    const juce::SpinLock::ScopedLockType sl (store().lock);
    store().override = std::move (previous);
}
