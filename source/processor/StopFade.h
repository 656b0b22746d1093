#pragma once

// Per-channel countdowns of the linear fade-out after the transport stops.
struct StopFade
{
    static constexpr int maxChannels = 16;

    int length = 0;
    int remaining[maxChannels] = {};
};
