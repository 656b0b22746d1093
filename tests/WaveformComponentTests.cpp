/*
 * Checks how WaveformComponent turns the levels published by a LevelHistory into drawn bars. Each
 * test feeds the history constant-amplitude blocks, calls pollLevels so the view copies the new
 * levels, and then reads pixels from a snapshot to measure bar heights, left edges and sharpness.
 * The repaint test compares getSignature after each poll instead of reading pixels. The last test
 * runs the same path through the editor fixture, where the processor fills the history and the
 * view's own timer polls it.
 */
#include <gtest/gtest.h>

#include "GuiTestFixture.h"
#include "LevelHistory.h"
#include "WaveformComponent.h"
#include "WidgetEvents.h"

namespace
{
// Every sample in both channels holds the same value, so the level the history derives does not
// depend on where a block boundary falls.
juce::AudioBuffer<float> constantBlock (float value, int numSamples = 512)
{
    juce::AudioBuffer<float> b (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, numSamples);

    return b;
}

// Pushes enough blocks to publish exactly one new level for the amplitude.
void pushOneLevel (LevelHistory& history, float amplitude)
{
    const auto block = constantBlock (amplitude);

    for (int i = 0; i < 5; ++i)
        history.push (block);
}

// A top of -1 means no opaque pixel was found in the column; the height then stays 0.
struct Column
{
    int top = -1, height = 0;
};

// Scans the whole column and counts every pixel with any alpha, so height is the number of drawn
// rows and top is the first drawn row; any gap inside the column would still be counted.
Column opaqueRun (const juce::Image& image, int x)
{
    Column c;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        if (image.getPixelAt (x, y).getAlpha() > 0)
        {
            if (c.top < 0)
                c.top = y;

            ++c.height;
        }
    }

    return c;
}

// Left edges of the drawn bars along the middle row.
std::vector<int> barStarts (const juce::Image& image)
{
    std::vector<int> starts;
    bool inBar = false;
    // Every bar crosses the middle row because bars grow equally up and down from the vertical
    // centre, even at the 7-pixel floor.
    const int y = image.getHeight() / 2;

    for (int x = 0; x < image.getWidth(); ++x)
    {
        const bool drawn = image.getPixelAt (x, y).getAlpha() > 0;

        // A start is recorded on each change from empty to drawn, so two bars with no empty column
        // between them would count as one.
        if (drawn && ! inBar)
            starts.push_back (x);

        inBar = drawn;
    }

    return starts;
}

struct View
{
    // The bounds are set before any snapshot so that pixel columns such as 371 mean the same thing
    // in every test.
    View() { view.setBounds (WaveformComponent::designBounds); }

    LevelHistory history { 742 };
    WaveformComponent view { history };
};
} // namespace

TEST (WaveformComponent, BarHeightsFollowTheLevelWithAFloorAndACeiling)
{
    struct Case { float level; int expected; };

    // Heights scale with the level against the 137-pixel maximum: 0.5 gives 68.5, expected as 69,
    // while 0.05 gives 6.85, raised to the 7-pixel floor. Levels above 1 are held at 137, and
    // negative levels also get the floor.
    for (const auto& c : { Case { 0.0f, 7 }, Case { 0.05f, 7 }, Case { 0.5f, 69 }, Case { 1.0f, 137 },
                           Case { 3.0f, 137 }, Case { -1.0f, 7 } })
        EXPECT_EQ (WaveformComponent::barHeightFor (c.level, 137.0f), c.expected) << c.level;
}

TEST (WaveformComponent, SilenceDrawsSevenPixelBarsAndLevelHalfASixtyNinePixelCentreBar)
{
    View v;
    // The history exposes 89 bars before anything is pushed, so the view starts with a full set of
    // silent levels.
    EXPECT_EQ (v.history.visibleBars, 89);
    EXPECT_EQ (v.view.getLevels().size(), 89u);

    const auto silent = widgetevents::snapshot (v.view);
    const auto centre = opaqueRun (silent, 371);
    EXPECT_EQ (centre.height, 7);
    // The silent centre bar covers rows 65 to 71; the loud one further down covers rows 34 to 102.
    // Both are centred on row 68.
    EXPECT_EQ (centre.top, 65);

    pushOneLevel (v.history, 1.0f);
    v.view.pollLevels();
    // A full-scale block is expected to publish 0.5, not 1.0, which is why the loud centre bar is
    // the 69 pixels that barHeightFor gives for 0.5.
    ASSERT_FLOAT_EQ (v.view.getLevels().back(), 0.5f);

    const auto loud = widgetevents::snapshot (v.view);
    EXPECT_EQ (opaqueRun (loud, 371).height, 69);
    EXPECT_EQ (opaqueRun (loud, 371).top, 34);
    // Bars are 8.25 pixels apart, so the first bar left of centre starts at 358 and column 360
    // falls inside it; only the newest bar was raised.
    EXPECT_EQ (opaqueRun (loud, 360).height, 7) << "the next bar out keeps the silence";
}

TEST (WaveformComponent, BarsStaySharpAtAHigherPixelScale)
{
    View v;
    pushOneLevel (v.history, 1.0f);
    v.view.pollLevels();

    // At scale 2, column 742 is the doubled centre column 371 and 720 is the doubled 360, so the
    // expected heights are 69 and 7 doubled.
    const auto image = widgetevents::snapshot (v.view, 2.0f);

    struct Case { const char* name; int x; int height; };

    for (const auto& c : { Case { "newest bar", 742, 138 }, Case { "silent bar", 720, 14 } })
    {
        SCOPED_TRACE (c.name);
        const auto run = opaqueRun (image, c.x);
        EXPECT_EQ (run.height, c.height);

        for (int y = run.top; y < run.top + run.height; ++y)
            EXPECT_EQ (image.getPixelAt (c.x, y).getAlpha(), 255) << "row " << y << " is blended, not blitted";
    }
}

TEST (WaveformComponent, EightyNineBarsMirroredAboutTheCentre)
{
    View v;

    // Sixty levels cycling through sevenths give neighbouring bars different heights, which lets
    // the symmetry checks below tell the bars apart.
    for (int i = 0; i < 60; ++i)
        pushOneLevel (v.history, (float) (i % 7) / 7.0f);

    v.view.pollLevels();
    EXPECT_EQ (v.view.getLevels().size(), 89u) << "the oldest levels are dropped";

    const auto image = widgetevents::snapshot (v.view);
    const auto starts = barStarts (image);
    ASSERT_EQ (starts.size(), 89u);

    // Index 44 is the middle of 89 bars, with 44 on each side; the newest bar starts at 366 and so
    // spans column 371.
    EXPECT_EQ (starts[44], 366) << "the newest bar covers the centre line";

    for (int i = 1; i <= 44; ++i)
    {
        SCOPED_TRACE (i);
        const int left = starts[(size_t) (44 - i)];
        const int right = starts[(size_t) (44 + i)];
        // The int cast truncates: for i = 1 the left bar starts at 371 - 8.25 - 4.75 = 358 and the
        // right bar at 379.25, read as 379.
        EXPECT_EQ (left, (int) (371.0f - (float) i * 8.25f - 4.75f));
        EXPECT_EQ (right, (int) (371.0f + (float) i * 8.25f));
        // Measuring one column inside each bar checks that the bars at equal distances left and
        // right of centre are drawn at the same height.
        EXPECT_EQ (opaqueRun (image, left + 1).height, opaqueRun (image, right + 1).height);
    }
}

TEST (WaveformComponent, RepaintsOnlyWhenADrawnBarHeightChanges)
{
    View v;
    const auto start = v.view.getSignature();

    struct Step { const char* name; float amplitude; int levels; bool changes; };

    // The signature should change only when a drawn height changes. The first silent level still
    // changes it away from the starting value, but further silence leaves it unchanged.
    const Step steps[] = {
        { "nothing new", 0.0f, 0, false },
        { "first levels set the signature", 0.0f, 1, true },
        { "more silence: same heights", 0.0f, 2, false },
        { "a loud level", 1.0f, 1, true },
        { "nothing new again", 1.0f, 0, false },
    };

    auto previous = start;

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);

        for (int i = 0; i < s.levels; ++i)
            pushOneLevel (v.history, s.amplitude);

        // Polling runs on every step, including steps with nothing pushed, because a poll that
        // finds no new level must not alter the signature.
        v.view.pollLevels();
        EXPECT_EQ (v.view.getSignature() != previous, s.changes);
        previous = v.view.getSignature();
    }
}

//==============================================================================
namespace
{
using LevelViewInEditor = GuiTestFixture;
} // namespace

TEST_F (LevelViewInEditor, FiveLoudBlocksThroughTheProcessorGiveASixtyNinePixelCentreBar)
{
    // Stopped, the input passes straight to the output the view shows.
    openEditor();
    finishStartup();
    tick();

    // The view is found among the editor's children and is expected at the same designBounds the
    // standalone tests use, so the same pixel columns apply.
    auto* view = findChild<WaveformComponent> (*editor);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getBounds(), WaveformComponent::designBounds);
    EXPECT_EQ (opaqueRun (widgetevents::snapshot (*view), 371).height, 7) << "silence";

    // Five blocks at full scale match what pushOneLevel does, so one level of 0.5 is expected.
    processBlocks (5, 1.0f);
    // Nothing here calls pollLevels; the level reaches the view only through its own timer while
    // messages are pumped.
    ASSERT_TRUE (pumpUntil ([&] { return view->getLevels().back() > 0.0f; })) << "the view's timer drains the level";
    EXPECT_FLOAT_EQ (view->getLevels().back(), 0.5f);
    EXPECT_EQ (opaqueRun (widgetevents::snapshot (*view), 371).height, 69);
}
