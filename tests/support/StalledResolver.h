#pragma once

#include <string>

// Makes name lookups of one host name wait until the test lets them go, as a silent DNS server
// would. It works through this binary's own getaddrinfo, which comes before the C library's for
// every caller in the process (libcurl's resolver thread included); other names go straight to
// the C library. One at a time; Linux only (elsewhere nothing is held and nothing enters).
class StalledResolver
{
public:
    // Lookups of hostName wait until release() or, so that a failing test cannot hang, until
    // the deadline; then they fail as an unknown name.
    explicit StalledResolver (std::string hostName, int deadlineMilliseconds = 30000);

    // Releases, then waits (up to the deadline) until every held lookup has returned.
    ~StalledResolver();

    void release();

    // Lookups of the name that have begun, and of those the ones still held.
    int getNumEntered() const;
    int getNumHeld() const;

    bool waitUntilNoneHeld (int timeoutMilliseconds) const;

    StalledResolver (const StalledResolver&) = delete;
    StalledResolver& operator= (const StalledResolver&) = delete;
};
