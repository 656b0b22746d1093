/*
 * Checks web addresses and folders, then hands them to the platform's browser or file browser.
 * open and openFolder run the static checks first and call the virtual start methods only when
 * those pass, so a subclass can replace the launch and keep the checks. On Linux and BSD both
 * launches run xdg-open directly through startDetached. Windows uses ShellExecuteW, and other
 * platforms use JUCE's URL and File launchers.
 */
#include "LinkLauncher.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace
{
// Only ASCII letters and digits pass here; any other character, including every non-ASCII one,
// must be in the list below.
bool isAllowedAddressCharacter (juce::juce_wchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;

    // RFC 3986 unreserved and reserved characters, less the ones shells treat specially
    // inside quotes ($ ` " \ ') and '%' (checked on its own).
    return juce::String ("-._~:/?#[]@!&()*+,;=").containsChar (c);
}

bool isHexDigit (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Allows letters, digits, dots and hyphens, at most 253 characters, with no empty label between
// dots and no leading dot or hyphen; a trailing dot is let through.
bool isValidHost (const juce::String& host)
{
    if (host.isEmpty() || host.length() > 253 || host.startsWithChar ('.') || host.startsWithChar ('-')
        || host.endsWithChar ('-') || host.contains (".."))
        return false;

    return host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-");
}

bool hasControlCharacter (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            return true;
    }

    return false;
}

// Backslashes count as separators too, so both "a/../b" and "a\..\b" are caught; a part such as
// "..." is not a dot segment.
bool hasDotSegment (const juce::String& path)
{
    auto parts = juce::StringArray::fromTokens (path.replaceCharacter ('\\', '/'), "/", {});

    return parts.contains (".") || parts.contains ("..");
}

// Digits only, up to five of them, with a value from 1 to 65535: "0" and "65536" fail, while
// "00080" passes as 80.
bool isValidPort (const juce::String& port)
{
    return port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789")
           && port.getIntValue() > 0 && port.getIntValue() <= 65535;
}
} // namespace

LinkLauncher::LinkLauncher (bool allowLoopbackHttp) : loopbackHttpAllowed (allowLoopbackHttp) {}

LinkLauncher::~LinkLauncher() = default;

bool LinkLauncher::accepts (const juce::String& address) const
{
    return isSafeAddress (address, loopbackHttpAllowed);
}

bool LinkLauncher::open (const juce::String& address)
{
    return accepts (address) && startBrowser (address);
}

bool LinkLauncher::isSafeAddress (const juce::String& address, bool allowLoopbackHttp)
{
    if (address.isEmpty() || address.length() > maxAddressLength)
        return false;

    for (auto p = address.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // A percent sign must be followed by two hex digits, which are consumed here so they are
        // not checked as plain characters.
        if (c == '%')
        {
            if (! isHexDigit (p.getAndAdvance()) || ! isHexDigit (p.getAndAdvance()))
                return false;
        }
        else if (! isAllowedAddressCharacter (c))
        {
            return false;
        }
    }

    juce::String rest;
    bool loopbackOnly = false;

    if (address.startsWith ("https://"))
        rest = address.substring (8);
    else if (allowLoopbackHttp && address.startsWith ("http://"))
        rest = address.substring (7), loopbackOnly = true;
    else
        return false;

    const auto authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

    // No user part: "https://trusted@elsewhere" reads as one host and goes to another.
    if (authority.containsChar ('@') || authority.containsChar ('[') || authority.containsChar (']'))
        return false;

    const auto colon = authority.indexOfChar (':');
    const auto host = colon < 0 ? authority : authority.substring (0, colon);

    if (colon >= 0 && ! isValidPort (authority.substring (colon + 1)))
        return false;

    if (! isValidHost (host))
        return false;

    return ! loopbackOnly || host == "127.0.0.1";
}

bool LinkLauncher::isSafeFolder (const juce::File& folder, const juce::Array<juce::File>& allowedRoots)
{
    const auto path = folder.getFullPathName();

    // A leading '-' is refused so the path cannot read as an option to the launched program;
    // isDirectory rules out missing folders.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || path.startsWithChar ('-')
        || hasControlCharacter (path) || hasDotSegment (path) || ! folder.isDirectory())
        return false;

    for (const auto& root : allowedRoots)
    {
        const auto rootPath = root.getFullPathName();

        // Roots that are empty, relative or hold dot segments are skipped; the folder may be the
        // root itself or any depth below it.
        if (rootPath.isNotEmpty() && juce::File::isAbsolutePath (rootPath) && ! hasDotSegment (rootPath)
            && (folder == root || folder.isAChildOf (root)))
            return true;
    }

    return false;
}

bool LinkLauncher::openFolder (const juce::File& folder, const juce::Array<juce::File>& allowedRoots)
{
    return isSafeFolder (folder, allowedRoots) && startFileBrowser (folder);
}

#if JUCE_LINUX || JUCE_BSD
bool LinkLauncher::startDetached (const juce::String& argument)
{
    // Finished children are reaped here; xdg-open normally ends at once.
    children.erase (std::remove_if (children.begin(), children.end(),
                                    [] (const auto& child) { return ! child->isRunning(); }),
                    children.end());

    // Each started child is kept in children so its object outlives this call; a later call drops
    // it once it has stopped running.
    auto child = std::make_unique<juce::ChildProcess>();

    // The argument goes to xdg-open as it is: no shell ever reads it.
    if (! child->start (juce::StringArray { "xdg-open", argument }, 0))
        return false;

    children.push_back (std::move (child));
    return true;
}
#endif

bool LinkLauncher::startBrowser (const juce::String& address)
{
#if JUCE_WINDOWS
    const auto result = (INT_PTR) ShellExecuteW (nullptr, L"open", address.toWideCharPointer(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32; lower values are error codes.
    return result > 32;
#elif JUCE_LINUX || JUCE_BSD
    return startDetached (address);
#else
    return juce::URL (address).launchInDefaultBrowser();
#endif
}

bool LinkLauncher::startFileBrowser (const juce::File& folder)
{
#if JUCE_WINDOWS
    const auto result = (INT_PTR) ShellExecuteW (nullptr, L"explore", folder.getFullPathName().toWideCharPointer(),
                                                 nullptr, nullptr, SW_SHOWNORMAL);
    return result > 32;
#elif JUCE_LINUX || JUCE_BSD
    return startDetached (folder.getFullPathName());
#else
    return folder.startAsProcess();
#endif
}
