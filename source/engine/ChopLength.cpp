/*
 * Holds the nine chop lengths in id order, looks one up by id with a fallback row, and gives each
 * grid source a name for the diagnostics.
 */
#include "ChopLength.h"

// Lengths are in quarter notes: 1/8T is a third of a quarter note, and a bar is written here as
// four quarter notes.
const ChopLength ChopLength::table[numLengths] = {
    { 0, "1/16", 0.25 },
    { 1, "1/8T", 1.0 / 3.0 },
    { 2, "1/8", 0.5 },
    { 3, "1/4", 1.0 },
    { 4, "1/2", 2.0 },
    { 5, "1 Bar", 4.0 },
    { 6, "2 Bars", 8.0 },
    { 7, "4 Bars", 16.0 },
    { 8, "8 Bars", 32.0 },
};

const ChopLength& ChopLength::forId (int id) noexcept
{
    for (const auto& row : table)
        if (row.id == id)
            return row;

    return table[fallbackId];
}

const char* chopGridSourceText (int source) noexcept
{
    switch (source)
    {
        case chopGridHostBars:         return "Host bar grid";
        case chopGridHostQuarterNotes: return "Host quarter notes, bar start derived";
        case chopGridHostTempo:        return "Sample grid at host tempo";
        case chopGridPluginTempo:      return "Sample grid at plugin tempo";
        default:                       return "Free running (host reports no position)";
    }
}
