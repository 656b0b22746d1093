#pragma once

// One chop window length: a note value from "1/16" to "8 Bars", measured in quarter notes.
struct ChopLength
{
    int id;
    const char* name;
    double quarterNotes;

    static constexpr int numLengths = 9;
    static constexpr int fallbackId = 5;
    static const ChopLength table[numLengths];

    // The row with this id; an id not in the table selects "1 Bar".
    static const ChopLength& forId (int id) noexcept;
};

// Where the chop windows of a block were placed, as the diagnostics name it.
enum ChopGridSource
{
    chopGridHostBars = 0,
    chopGridHostQuarterNotes = 1,
    chopGridHostTempo = 2,
    chopGridPluginTempo = 3,
    chopGridFreeRunning = 4
};

const char* chopGridSourceText (int source) noexcept;
