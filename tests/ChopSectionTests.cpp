// The chop section against a real processor and editor: the window selector's wedges, the
// smoothing button's cycle, the chop speed and pitch columns and their help texts.
#include "GuiTestFixture.h"

#include "ChopSection.h"
#include "ChopSmoothCircleButton.h"
#include "ChopWindowOvalSelector.h"

#include <cmath>

namespace
{
class ChopSectionTest : public GuiTestFixture
{
protected:
    void SetUp() override
    {
        GuiTestFixture::SetUp();
        openEditor();
        finishStartup();
        processor->playbackModeModel.playbackMode.store (4);
        tick();
        section = findChild<ChopSection> (*editor);
        ASSERT_NE (section, nullptr);
        selector = dynamic_cast<ChopWindowOvalSelector*> (findById (*section, "chopWindowSelector"));
        smooth = dynamic_cast<ChopSmoothCircleButton*> (findById (*section, "chopSmoothButton"));
        ASSERT_NE (selector, nullptr);
        ASSERT_NE (smooth, nullptr);
    }

    juce::StringArray undoNames() { return editor->undoManager.getUndoDescriptions(); }
    int chopLengthId() const { return processor->chopModel.chopLengthId.load(); }
    float chopSmoothMs() const { return processor->chopModel.chopSmoothMs.load(); }

    // A point at a fraction of both radii along the middle of a wedge.
    juce::Point<float> insideWedge (int segment, float radiusFraction = 0.85f) const
    {
        const float mid = ChopWindowOvalSelector::startAngle + ((float) segment + 0.5f) * ChopWindowOvalSelector::segmentAngle;
        const float rx = (float) selector->getWidth() * 0.5f;
        return { rx + std::sin (mid) * rx * radiusFraction,
                 ChopWindowOvalSelector::centreY - std::cos (mid) * ChopWindowOvalSelector::centreY * radiusFraction };
    }

    juce::Colour selectorPixel (juce::Point<float> p) const
    {
        const auto image = selector->createComponentSnapshot (selector->getLocalBounds(), true, 1.0f);
        return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
    }

    ChopSection* section = nullptr;
    ChopWindowOvalSelector* selector = nullptr;
    ChopSmoothCircleButton* smooth = nullptr;
};
} // namespace

TEST_F (ChopSectionTest, WindowSelectorAndSmoothingButtonSitWhereTheLayoutPutsThem)
{
    EXPECT_EQ (section->getBounds(), juce::Rectangle<int> (0, 213, 742, 204));
    EXPECT_EQ (selector->getBounds(), juce::Rectangle<int> (23, 96, 201, 80));
    EXPECT_EQ (smooth->getBounds(), juce::Rectangle<int> (197, 99, 24, 24));
    EXPECT_EQ (smooth->getName(), "ChopSmoothCircleButton");
}

TEST_F (ChopSectionTest, WedgesAndDeadZone)
{
    struct Case { const char* name; juce::Point<float> point; int segment; };

    const Case cases[] {
        { "near the top, left of centre", { 100.0f, 30.0f }, 2 },
        { "far left above the centre line", { 4.0f, 72.0f }, 0 },
        { "far right above the centre line", { 197.0f, 72.0f }, 4 },
        { "rightmost edge on the centre line", { 200.5f, 74.0f }, 4 },
        { "just below the centre line", { 100.0f, 74.5f }, -1 },
        { "bottom left corner", { 1.0f, 79.0f }, -1 },
        { "top left corner, outside the ellipse", { 2.0f, 2.0f }, -1 },
        { "top right corner, outside the ellipse", { 199.0f, 2.0f }, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (selector->segmentAt (c.point), c.segment) << c.name;

    for (int i = 0; i < ChopWindowOvalSelector::numSegments; ++i)
        EXPECT_EQ (selector->segmentAt (insideWedge (i)), i) << "middle of wedge " << i;

    // Hits follow the drawn wedges, whose borders are angles of the ellipse's parameter: just
    // either side of each border, halfway out, on the flattened ellipse.
    const float rx = (float) selector->getWidth() * 0.5f;

    for (int border = 1; border < ChopWindowOvalSelector::numSegments; ++border)
    {
        const float angle = ChopWindowOvalSelector::startAngle + (float) border * ChopWindowOvalSelector::segmentAngle;

        for (const float side : { -0.01f, 0.01f })
        {
            const juce::Point<float> p { rx + std::sin (angle + side) * rx * 0.5f,
                                         ChopWindowOvalSelector::centreY - std::cos (angle + side) * ChopWindowOvalSelector::centreY * 0.5f };
            EXPECT_EQ (selector->segmentAt (p), side < 0.0f ? border - 1 : border) << "border " << border << " side " << side;
        }
    }
}

TEST_F (ChopSectionTest, ClickingAWedgeIsOneUndoStepAndDeadClicksRecordNothing)
{
    ASSERT_EQ (chopLengthId(), 5);
    const float smoothing = chopSmoothMs();

    mouseDown (*selector, { 100.0f, 30.0f });
    EXPECT_EQ (chopLengthId(), 4);
    EXPECT_EQ (chopSmoothMs(), smoothing) << "the smoothing is kept";
    EXPECT_EQ (undoNames(), juce::StringArray ("Chop Length Change"));

    struct Case { const char* name; juce::Point<float> point; juce::ModifierKeys mods; };

    const Case dead[] {
        { "the selected wedge", { 100.0f, 30.0f }, juce::ModifierKeys::leftButtonModifier },
        { "below the centre line", { 20.0f, 76.0f }, juce::ModifierKeys::leftButtonModifier },
        { "outside the ellipse", { 2.0f, 2.0f }, juce::ModifierKeys::leftButtonModifier },
        { "a right click on another wedge", insideWedge (0), juce::ModifierKeys::rightButtonModifier },
    };

    for (const auto& c : dead)
    {
        mouseDown (*selector, c.point, c.mods);
        EXPECT_EQ (chopLengthId(), 4) << c.name;
        EXPECT_EQ (undoNames().size(), 1) << c.name;
    }

    const int ids[] { 2, 3, 4, 5, 6 };

    for (int i = 0; i < 5; ++i)
    {
        if (ids[i] == chopLengthId())
            continue;

        mouseDown (*selector, insideWedge (i));
        EXPECT_EQ (chopLengthId(), ids[i]) << "wedge " << i;
    }

    editor->undoManager.undo();
    EXPECT_EQ (chopLengthId(), 5);
}

TEST_F (ChopSectionTest, WedgeColoursFollowTheSelectionAndTheHover)
{
    processor->chopModel.chopLengthId.store (3);
    tick();
    mouseMove (*selector, insideWedge (4));

    EXPECT_EQ (selectorPixel (insideWedge (1)), ChopWindowOvalSelector::selectedColour);
    EXPECT_EQ (selectorPixel (insideWedge (4)), ChopWindowOvalSelector::hoverColour);
    EXPECT_EQ (selectorPixel (insideWedge (0)), ChopWindowOvalSelector::idleColour);
    EXPECT_EQ (selectorPixel ({ 100.5f, 74.0f }), ChopWindowOvalSelector::labelColour) << "centre dot";

    mouseMove (*selector, insideWedge (1));
    EXPECT_EQ (selectorPixel (insideWedge (1)), ChopWindowOvalSelector::selectedColour) << "selected wins over hover";
    EXPECT_EQ (selector->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // An id from outside the fan (a preset's 1/16) highlights nothing and any wedge selects.
    processor->chopModel.chopLengthId.store (0);
    tick();
    mouseExit (*selector);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (selectorPixel (insideWedge (i)), ChopWindowOvalSelector::idleColour) << "wedge " << i;

    mouseMove (*selector, insideWedge (1));
    EXPECT_EQ (selector->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    mouseDown (*selector, insideWedge (1));
    EXPECT_EQ (chopLengthId(), 3);
}

TEST_F (ChopSectionTest, WedgeHoverNamesTheTempoTheWindowFollows)
{
    struct Case { const char* name; bool hostBpm; double bpm; float originalTempo; int segment; const char* text; };

    const Case cases[] {
        { "host tempo", true, 120.0, 90.0f, 3, "Set Chop window to 1 Bar. Derived from DAW tempo 120.00 BPM." },
        { "no host tempo", false, 0.0, 120.0f, 2, "Set Chop window to 1/2. Derived from original set tempo 120.00 BPM." },
        { "original tempo with decimals", false, 0.0, 87.5f, 0, "Set Chop window to 1/8. Derived from original set tempo 87.50 BPM." },
        { "two bars", true, 133.333, 120.0f, 4, "Set Chop window to 2 Bars. Derived from DAW tempo 133.33 BPM." },
        { "quarter", true, 60.0, 120.0f, 1, "Set Chop window to 1/4. Derived from DAW tempo 60.00 BPM." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->hasHostBpm.store (c.hostBpm);
        processor->hostBpm.store (c.bpm);
        processor->originalTempoModel.originalTempo.store (c.originalTempo);

        mouseMove (*selector, insideWedge (c.segment));
        EXPECT_EQ (editor->getInfobarMessage(), c.text);

        mouseMove (*selector, { 100.0f, 78.0f });
        EXPECT_TRUE (editor->getInfobarMessage().isEmpty()) << "moving into the dead zone clears it";
    }

    // While the mouse rests on a wedge the text follows the host's tempo.
    processor->hasHostBpm.store (true);
    processor->hostBpm.store (100.0);
    mouseMove (*selector, insideWedge (3));
    processor->hostBpm.store (140.0);
    EXPECT_TRUE (pumpUntil ([&] { return editor->getInfobarMessage().contains ("140.00 BPM"); }));

    mouseExit (*selector);
    EXPECT_TRUE (editor->getInfobarMessage().isEmpty());
    EXPECT_EQ (selector->getHoveredSegment(), -1);
}

TEST_F (ChopSectionTest, SmoothingClicksCycleThroughTheStepsAndFillTheCircle)
{
    processor->chopModel.chopSmoothMs.store (6.0f);
    tick();
    EXPECT_FLOAT_EQ (smooth->fillProportion, 0.5f);

    struct Step { float ms; float fill; };

    int expectedSteps = 0;

    for (const auto& s : { Step { 40.0f, 1.0f }, Step { 1.0f, 0.0f }, Step { 6.0f, 0.5f } })
    {
        smooth->triggerClick();
        tick();
        ++expectedSteps;
        EXPECT_FLOAT_EQ (chopSmoothMs(), s.ms);
        EXPECT_FLOAT_EQ (smooth->fillProportion, s.fill) << s.ms;
        EXPECT_EQ (undoNames().size(), expectedSteps);
        EXPECT_EQ (undoNames()[0], "Chop Smooth Change");
    }

    EXPECT_EQ (chopLengthId(), 5) << "the window length is kept";

    editor->undoManager.undo();
    EXPECT_FLOAT_EQ (chopSmoothMs(), 1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return smooth->fillProportion == 0.0f; })) << "an undo reaches the circle at a poll";

    // A value between the steps moves to the step after its nearest one.
    processor->chopModel.chopSmoothMs.store (20.0f);
    click (*smooth);
    EXPECT_FLOAT_EQ (chopSmoothMs(), 40.0f);
    EXPECT_FLOAT_EQ (smooth->fillProportion, 1.0f) << "the fill follows the click at once";
}

TEST_F (ChopSectionTest, SmoothingButtonReactsInsideItsDiscAndIgnoresRightClicks)
{
    struct Case { int x, y; bool hit; };

    for (const auto& c : { Case { 12, 12, true }, Case { 0, 12, true }, Case { 12, 23, true }, Case { 1, 1, false },
                           Case { 23, 23, false }, Case { 3, 3, false } })
        EXPECT_EQ (smooth->hitTest (c.x, c.y), c.hit) << c.x << "," << c.y;

    const float before = chopSmoothMs();
    mouseDown (*smooth, centreOf (*smooth), juce::ModifierKeys::rightButtonModifier);
    mouseUp (*smooth, centreOf (*smooth), juce::ModifierKeys::rightButtonModifier);
    tick();
    EXPECT_FLOAT_EQ (chopSmoothMs(), before);
    EXPECT_TRUE (undoNames().isEmpty());

    mouseEnter (*smooth);
    EXPECT_EQ (editor->getInfobarMessage(), "Window smoothing: Default (6 ms). Click to change.");
    click (*smooth);
    EXPECT_EQ (editor->getInfobarMessage(), "Window smoothing: High (40 ms). Click to change.") << "a click shows the new step";
    mouseExit (*smooth);
    EXPECT_TRUE (editor->getInfobarMessage().isEmpty());
}

TEST_F (ChopSectionTest, SmoothingCircleIsFilledFromTheLeft)
{
    struct Case { float ms; bool leftFilled; bool rightFilled; };

    for (const auto& c : { Case { 1.0f, false, false }, Case { 6.0f, true, false }, Case { 40.0f, true, true } })
    {
        processor->chopModel.chopSmoothMs.store (c.ms);
        tick();
        const auto image = smooth->createComponentSnapshot (smooth->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getPixelAt (9, 12) == ChopSmoothCircleButton::fillColour, c.leftFilled) << c.ms;
        EXPECT_EQ (image.getPixelAt (15, 12) == ChopSmoothCircleButton::fillColour, c.rightFilled) << c.ms;
    }
}
