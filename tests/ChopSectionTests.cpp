// The chop section against a real processor and editor: the window selector's wedges, the
// smoothing button's cycle, the chop speed and pitch columns and their help texts.
#include "GuiTestFixture.h"

#include "ChopSection.h"
#include "ChopSmoothCircleButton.h"
#include "ChopWindowOvalSelector.h"

#include <cmath>
#include <functional>
#include <vector>

namespace
{
// Each test starts from an open editor that has finished start-up and has the playback mode set to
// 4. The section, its window selector and its smoothing button are looked up before the body runs.
class ChopSectionTest : public GuiTestFixture
{
protected:
    // The tick after storing the mode gives the editor a chance to react to it before the section
    // is searched for. A failed ASSERT here stops SetUp, and gtest then skips the test body.
    void SetUp() override
    {
        GuiTestFixture::SetUp();
        openEditor();
        finishStartup();
        processor->playbackModeModel.playbackMode.store (4);
        tick();
        section = findChild<ChopSection> (*editor);
        ASSERT_NE (section, nullptr);
        // dynamic_cast gives nullptr both when no child has the id and when the child is of
        // another type, so the asserts below catch either case.
        selector = dynamic_cast<ChopWindowOvalSelector*> (findById (*section, "chopWindowSelector"));
        smooth = dynamic_cast<ChopSmoothCircleButton*> (findById (*section, "chopSmoothButton"));
        ASSERT_NE (selector, nullptr);
        ASSERT_NE (smooth, nullptr);
    }

    juce::StringArray undoNames() { return editor->undoManager.getUndoDescriptions(); }
    // The models are read straight from the processor's atomics, not through the widgets. The
    // expectations therefore check what the editor wrote, not what it shows.
    int chopLengthId() const { return processor->chopModel.chopLengthId.load(); }
    float chopSmoothMs() const { return processor->chopModel.chopSmoothMs.load(); }

    // A point at a fraction of both radii along the middle of a wedge.
    juce::Point<float> insideWedge (int segment, float radiusFraction = 0.85f) const
    {
        // The angle is measured from straight up and turns clockwise, with x scaled by the half
        // width and y by centreY, so the point lies on a flattened ellipse. For example, with mid
        // = 0 the point is (rx, centreY × 0.15) at the default fraction.
        const float mid = ChopWindowOvalSelector::startAngle + ((float) segment + 0.5f) * ChopWindowOvalSelector::segmentAngle;
        const float rx = (float) selector->getWidth() * 0.5f;
        return { rx + std::sin (mid) * rx * radiusFraction,
                 ChopWindowOvalSelector::centreY - std::cos (mid) * ChopWindowOvalSelector::centreY * radiusFraction };
    }

    juce::Colour selectorPixel (juce::Point<float> p) const
    {
        // A fresh snapshot is rendered at scale 1 on every call, so the pixel reflects the hover
        // and selection state at the moment of the call.
        const auto image = selector->createComponentSnapshot (selector->getLocalBounds(), true, 1.0f);
        return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
    }

    juce::Slider& slider (const juce::String& id)
    {
        auto* s = dynamic_cast<juce::Slider*> (findById (*section, id));
        EXPECT_NE (s, nullptr) << id;
        return *s;
    }

    juce::Button& button (const juce::String& id)
    {
        auto* b = dynamic_cast<juce::Button*> (findById (*section, id));
        EXPECT_NE (b, nullptr) << id;
        return *b;
    }

    juce::Point<float> positionOf (juce::Slider& s, double value)
    {
        // getPositionOfValue is used as the x coordinate, and y is the vertical middle, so mouse
        // events aimed here land on the track at that value of a horizontal slider.
        return { s.getPositionOfValue (value), (float) s.getHeight() * 0.5f };
    }

    float speed() const { return plainValue (processor->speedHandle); }
    float pitch() const { return plainValue (processor->pitchHandle); }

    // These point into the editor's component tree, found in SetUp. The fixture does not delete
    // them.
    ChopSection* section = nullptr;
    ChopWindowOvalSelector* selector = nullptr;
    ChopSmoothCircleButton* smooth = nullptr;
};
} // namespace

TEST_F (ChopSectionTest, WindowSelectorAndSmoothingButtonSitWhereTheLayoutPutsThem)
{
    // Each rectangle is relative to its parent. The smoothing button (x 197–221, y 99–123) lies
    // inside the selector's rectangle (x 23–224, y 96–176), so the two share screen area.
    EXPECT_EQ (section->getBounds(), juce::Rectangle<int> (0, 213, 742, 204));
    EXPECT_EQ (selector->getBounds(), juce::Rectangle<int> (23, 96, 201, 80));
    EXPECT_EQ (smooth->getBounds(), juce::Rectangle<int> (197, 99, 24, 24));
    EXPECT_EQ (smooth->getName(), "ChopSmoothCircleButton");

    // The sliders are expected to carry an empty component name, unlike the buttons.
    struct Case { const char* id; juce::Rectangle<int> bounds; const char* name; };

    const Case cases[] {
        { "chopSpeedDownArrow", { 283, 102, 16, 30 }, "ChopSpeedLeftButton" },
        { "chopSpeedUpArrow", { 443, 102, 16, 30 }, "ChopSpeedRightButton" },
        { "chopPitchDownArrow", { 530, 102, 16, 30 }, "ChopPitchLeftButton" },
        { "chopPitchUpArrow", { 690, 102, 16, 30 }, "ChopPitchRightButton" },
        { "chopSpeedValueButton", { 311, 96, 120, 40 }, "ManualChopSpeedEditButton" },
        { "chopPitchValueButton", { 558, 96, 120, 40 }, "ManualChopPitchEditButton" },
        { "chopSpeedSlider", { 266, 149, 209, 40 }, "" },
        { "chopPitchSlider", { 514, 149, 209, 40 }, "" },
    };

    for (const auto& c : cases)
    {
        auto* child = findById (*section, c.id);
        ASSERT_NE (child, nullptr) << c.id;
        EXPECT_EQ (child->getBounds(), c.bounds) << c.id;
        EXPECT_EQ (child->getName(), c.name) << c.id;
    }

    // The speed range stops at 0, so speed can only be lowered, while pitch runs symmetrically
    // from −12 to +12.
    EXPECT_EQ (slider ("chopSpeedSlider").getMinimum(), -12.0);
    EXPECT_EQ (slider ("chopSpeedSlider").getMaximum(), 0.0);
    EXPECT_EQ (slider ("chopPitchSlider").getMinimum(), -12.0);
    EXPECT_EQ (slider ("chopPitchSlider").getMaximum(), 12.0);
}

TEST_F (ChopSectionTest, WedgesAndDeadZone)
{
    struct Case { const char* name; juce::Point<float> point; int segment; };

    // A segment of −1 means no wedge. At x 200.5 a point with y 74.0 still counts as wedge 4,
    // while a point with y 74.5 at the middle is already dead.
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

    // This checks that the middles of all numSegments wedges map back to their own index.
    for (int i = 0; i < ChopWindowOvalSelector::numSegments; ++i)
        EXPECT_EQ (selector->segmentAt (insideWedge (i)), i) << "middle of wedge " << i;

    // Hits follow the drawn wedges, whose borders are angles of the ellipse's parameter: just
    // either side of each border, halfway out, on the flattened ellipse.
    const float rx = (float) selector->getWidth() * 0.5f;

    // Only the inner borders, 1 to numSegments − 1, are probed. Offsets of ±0.01 rad put the
    // points just on either side of a border without reaching the next one.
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
    // 5 is the id the fixture starts with. It is asserted so that the single undo at the end has a
    // known target.
    ASSERT_EQ (chopLengthId(), 5);
    const float smoothing = chopSmoothMs();

    // (100, 30) falls in wedge 2, as WedgesAndDeadZone shows, and it selects id 4. Wedge i selects
    // id i + 2, which the ids table below spells out.
    mouseDown (*selector, { 100.0f, 30.0f });
    EXPECT_EQ (chopLengthId(), 4);
    EXPECT_EQ (chopSmoothMs(), smoothing) << "the smoothing is kept";
    EXPECT_EQ (undoNames(), juce::StringArray ("Chop Length Change"));

    struct Case { const char* name; juce::Point<float> point; juce::ModifierKeys mods; };

    // None of these presses may change the id or add an undo step: the selected wedge again, the
    // dead zone below the centre line, a point outside the ellipse, or a right button.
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

    // A wedge whose id is already selected is skipped, since clicking it records nothing. Trace: 4
    // → 2 → 3 → 4 → 5 → 6, ending on wedge 4.
    const int ids[] { 2, 3, 4, 5, 6 };

    for (int i = 0; i < 5; ++i)
    {
        if (ids[i] == chopLengthId())
            continue;

        mouseDown (*selector, insideWedge (i));
        EXPECT_EQ (chopLengthId(), ids[i]) << "wedge " << i;
    }

    // One undo takes the last click back from 6 to 5, which shows that each click is a separate
    // step.
    editor->undoManager.undo();
    EXPECT_EQ (chopLengthId(), 5);
}

TEST_F (ChopSectionTest, WedgeColoursFollowTheSelectionAndTheHover)
{
    // Id 3 selects wedge 1 (3 − 2), while the mouse hovers wedge 4. This gives the three wedge
    // states side by side.
    processor->chopModel.chopLengthId.store (3);
    tick();
    mouseMove (*selector, insideWedge (4));

    EXPECT_EQ (selectorPixel (insideWedge (1)), ChopWindowOvalSelector::selectedColour);
    EXPECT_EQ (selectorPixel (insideWedge (4)), ChopWindowOvalSelector::hoverColour);
    EXPECT_EQ (selectorPixel (insideWedge (0)), ChopWindowOvalSelector::idleColour);
    // (100.5, 74) is where the expectation finds the label-coloured centre dot.
    EXPECT_EQ (selectorPixel ({ 100.5f, 74.0f }), ChopWindowOvalSelector::labelColour) << "centre dot";

    // Hovering the selected wedge keeps the selected colour and the normal cursor. Only a wedge
    // that a click would change shows the pointing hand, as checked at 218.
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
    // With id 0, wedge 1 is not selected, so the click goes through and stores 3.
    mouseDown (*selector, insideWedge (1));
    EXPECT_EQ (chopLengthId(), 3);
}

TEST_F (ChopSectionTest, WedgeHoverNamesTheTempoTheWindowFollows)
{
    // The cases show the wedge names: wedge 0 is 1/8, 1 is 1/4, 2 is 1/2, 3 is 1 Bar and 4 is 2
    // Bars. The DAW tempo is used whenever hasHostBpm is set; in the first case the original 90
    // BPM is ignored. The tempo is printed with two decimals, so 133.333 shows as 133.33.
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

        // (100, 78) lies below the centre line, in the dead zone, which clears the message even
        // though the mouse is still over the selector.
        mouseMove (*selector, { 100.0f, 78.0f });
        EXPECT_TRUE (editor->getInfobarMessage().isEmpty()) << "moving into the dead zone clears it";
    }

    // While the mouse rests on a wedge the text follows the host's tempo.
    processor->hasHostBpm.store (true);
    processor->hostBpm.store (100.0);
    mouseMove (*selector, insideWedge (3));
    // No mouse event follows this store, so the selector must refresh the text by itself.
    // pumpUntil gives the message loop time for that.
    processor->hostBpm.store (140.0);
    EXPECT_TRUE (pumpUntil ([&] { return editor->getInfobarMessage().contains ("140.00 BPM"); }));

    mouseExit (*selector);
    EXPECT_TRUE (editor->getInfobarMessage().isEmpty());
    // Leaving the component also resets the hovered segment to −1, not only the text.
    EXPECT_EQ (selector->getHoveredSegment(), -1);
}

TEST_F (ChopSectionTest, SmoothingClicksCycleThroughTheStepsAndFillTheCircle)
{
    // Setting 6 ms first fixes the start of the cycle. The steps map 1, 6 and 40 ms to fills of 0,
    // 0.5 and 1, and a click moves 6 → 40 → 1 → 6.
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
        // Every click adds its own transaction, all with the same name, so checking entry 0 holds
        // whichever order the descriptions come in.
        EXPECT_EQ (undoNames().size(), expectedSteps);
        EXPECT_EQ (undoNames()[0], "Chop Smooth Change");
    }

    EXPECT_EQ (chopLengthId(), 5) << "the window length is kept";

    // The undo returns the value held before the last click (1 ms). The circle only learns of it
    // when it polls the model, hence pumpUntil, whereas a click updates the fill at once (292).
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

    // The cases bound the disc of the 24 × 24 button. (0, 12) is 12 from the centre (12, 12) and
    // hits, while (3, 3) is about 12.7 away and misses, as do the corners (1, 1) and (23, 23).
    for (const auto& c : { Case { 12, 12, true }, Case { 0, 12, true }, Case { 12, 23, true }, Case { 1, 1, false },
                           Case { 23, 23, false }, Case { 3, 3, false } })
        EXPECT_EQ (smooth->hitTest (c.x, c.y), c.hit) << c.x << "," << c.y;

    const float before = chopSmoothMs();
    // A full right-button press and release must leave the value and the undo history untouched.
    mouseDown (*smooth, centreOf (*smooth), juce::ModifierKeys::rightButtonModifier);
    mouseUp (*smooth, centreOf (*smooth), juce::ModifierKeys::rightButtonModifier);
    tick();
    EXPECT_FLOAT_EQ (chopSmoothMs(), before);
    EXPECT_TRUE (undoNames().isEmpty());

    mouseEnter (*smooth);
    // Nothing in this test sets the smoothing, so the text shows the 6 ms step the editor starts
    // with. The click then moves it to 40.
    EXPECT_TRUE (editor->getInfobarMessage().contains ("(6 ms)"));
    click (*smooth);
    EXPECT_TRUE (editor->getInfobarMessage().contains ("(40 ms)")) << "a click shows the new step";
    mouseExit (*smooth);
    EXPECT_TRUE (editor->getInfobarMessage().isEmpty());
}

TEST_F (ChopSectionTest, SmoothingCircleIsFilledFromTheLeft)
{
    struct Case { float ms; bool leftFilled; bool rightFilled; };

    // Pixel (9, 12) lies left of the centre and (15, 12) right of it. At 6 ms (fill 0.5) only the
    // left one is filled, at 1 ms neither, and at 40 ms both.
    for (const auto& c : { Case { 1.0f, false, false }, Case { 6.0f, true, false }, Case { 40.0f, true, true } })
    {
        processor->chopModel.chopSmoothMs.store (c.ms);
        tick();
        const auto image = smooth->createComponentSnapshot (smooth->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getPixelAt (9, 12) == ChopSmoothCircleButton::fillColour, c.leftFilled) << c.ms;
        EXPECT_EQ (image.getPixelAt (15, 12) == ChopSmoothCircleButton::fillColour, c.rightFilled) << c.ms;
    }
}

TEST_F (ChopSectionTest, HelpTexts)
{
    // −12 semitones gives the 0.50x speed in the slider text, in line with 2^(semitones / 12).
    setPlainValue (processor->speedHandle, -12.0f);
    setPlainValue (processor->pitchHandle, 3.0f);
    tick();

    // The window selector's texts are in WedgeHoverNamesTheTempoTheWindowFollows.
    struct Case { const char* id; std::function<void()> setUp; const char* text; };

    // Each call yields a closure that stores its own ms value. The three smoothing cases therefore
    // set their value just before hovering, and the value carries over into any later case.
    const auto smoothing = [this] (float ms) { return [this, ms] { processor->chopModel.chopSmoothMs.store (ms); }; };

    const Case cases[] {
        { "chopSpeedDownArrow", {}, "Click to reduce the chop speed by one whole semitone." },
        { "chopSpeedUpArrow", {}, "Click to increase the chop speed by one whole semitone." },
        { "chopPitchDownArrow", {}, "Click to reduce the chop pitch by one whole semitone." },
        { "chopPitchUpArrow", {}, "Click to increase the chop pitch by one whole semitone." },
        { "chopSpeedValueButton", {}, "Click to manually enter a chop speed value in semitones." },
        { "chopPitchValueButton", {}, "Click to manually enter a chop pitch value in semitones." },
        { "chopSpeedSlider", {}, "The chop speed is set to -12.00 semitones. Resulting chop playback speed is 0.50x." },
        { "chopPitchSlider", {}, "The chop pitch shift is set to 3.00 semitones." },
        { "chopSmoothButton", smoothing (1.0f), "Window smoothing: Off (1 ms, hard retrigger). Click to change." },
        { "chopSmoothButton", smoothing (6.0f), "Window smoothing: Default (6 ms). Click to change." },
        { "chopSmoothButton", smoothing (40.0f), "Window smoothing: High (40 ms). Click to change." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);

        // A default-constructed std::function tests false, so cases written with {} run no set-up.
        if (c.setUp)
            c.setUp();

        auto* child = findById (*section, c.id);
        ASSERT_NE (child, nullptr);
        mouseEnter (*child);
        // pumpUntil is needed because the slider texts arrive with a delay, as the next test
        // shows. The buttons would pass without it.
        EXPECT_TRUE (pumpUntil ([&] { return editor->getInfobarMessage() == c.text; }));

        mouseExit (*child);
        EXPECT_TRUE (pumpUntil ([&] { return editor->getInfobarMessage().isEmpty(); }));
    }
}

TEST_F (ChopSectionTest, ButtonTextsLeaveAtOnceAndSliderTextsAfterTheirDelay)
{
    auto& arrow = button ("chopSpeedDownArrow");
    mouseEnter (arrow);
    EXPECT_FALSE (editor->getInfobarMessage().isEmpty()) << "buttons show their text at once";
    mouseExit (arrow);
    EXPECT_TRUE (editor->getInfobarMessage().isEmpty()) << "and clear it at once";

    auto& s = slider ("chopPitchSlider");
    mouseEnter (s);
    EXPECT_TRUE (editor->getInfobarMessage().isEmpty()) << "slider texts come 5 ms late";
    EXPECT_TRUE (pumpUntil ([&] { return editor->getInfobarMessage().isNotEmpty(); }));
    mouseExit (s);
    // Right after leaving a slider its text is still shown, so the delay applies to clearing as
    // well as showing.
    EXPECT_TRUE (editor->getInfobarMessage().isNotEmpty());
    EXPECT_TRUE (pumpUntil ([&] { return editor->getInfobarMessage().isEmpty(); }));
}

TEST_F (ChopSectionTest, ArrowsStepByOneSemitoneFromTheCurrentValueWithoutCatchUpInChopMode)
{
    struct Case
    {
        const char* id;
        const ParameterHandle PluginProcessor::*handle;
        float start;
        float expected;
        const char* transaction;
    };

    // Steps go from the current value, not to the next whole number: −2.5 becomes −3.5. Results
    // are clamped to the range, so −11.75 becomes −12, 11.5 becomes 12, and 0 stays at the speed
    // maximum.
    const Case cases[] {
        { "chopSpeedDownArrow", &PluginProcessor::speedHandle, -2.5f, -3.5f, "Speed Change" },
        { "chopSpeedUpArrow", &PluginProcessor::speedHandle, -2.5f, -1.5f, "Speed Change" },
        { "chopSpeedUpArrow", &PluginProcessor::speedHandle, 0.0f, 0.0f, "Speed Change" },
        { "chopSpeedDownArrow", &PluginProcessor::speedHandle, -11.75f, -12.0f, "Speed Change" },
        { "chopPitchDownArrow", &PluginProcessor::pitchHandle, -2.5f, -3.5f, "Pitch Change" },
        { "chopPitchUpArrow", &PluginProcessor::pitchHandle, 11.5f, 12.0f, "Pitch Change" },
        { "chopPitchDownArrow", &PluginProcessor::pitchHandle, -11.9995f, -12.0f, "Pitch Change" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " from " + juce::String (c.start));
        // The pointer-to-member picks the speed or pitch handle for the case, so one loop covers
        // both parameters.
        const auto& handle = (*processor).*(c.handle);
        setPlainValue (handle, c.start);
        tick();
        // Clearing the history and the catch-up flag after the tick makes the checks below see
        // only the effect of the arrow click.
        editor->undoManager.clearUndoHistory();
        processor->catchUpRequested.store (false);

        button (c.id).triggerClick();
        tick();
        EXPECT_NEAR (plainValue (handle), c.expected, 1.0e-4f);
        // The case from 0 upwards changes nothing, yet it still produces a "Speed Change"
        // transaction.
        EXPECT_EQ (undoNames(), juce::StringArray (c.transaction)) << "even a clamped step is recorded";
        EXPECT_FALSE (processor->catchUpRequested.load());

        editor->undoManager.undo();
        EXPECT_NEAR (plainValue (handle), c.start, 1.0e-4f);
    }
}

TEST_F (ChopSectionTest, ArrowsAskForACatchUpOutsideChopModeAndStillActWhileSpinningDown)
{
    setPlainValue (processor->speedHandle, -2.0f);
    tick();

    // In mode 1 the arrow still moves the speed from −2 to −3, and it also raises
    // catchUpRequested, which mode 4 never does (425).
    processor->playbackModeModel.playbackMode.store (1);
    button ("chopSpeedDownArrow").triggerClick();
    tick();
    EXPECT_FLOAT_EQ (speed(), -3.0f);
    EXPECT_TRUE (processor->catchUpRequested.load());

    processor->playbackModeModel.playbackMode.store (4);
    processor->catchUpRequested.store (false);
    // With spindownHandle at 1 the up arrows are still expected to add an undo step each. Speed
    // returns from −3 to −2, and pitch ends at 1.
    setPlainValue (processor->spindownHandle, 1.0f);
    tick();

    for (const auto* id : { "chopSpeedUpArrow", "chopPitchUpArrow" })
    {
        const int steps = undoNames().size();
        button (id).triggerClick();
        tick();
        EXPECT_EQ (undoNames().size(), steps + 1) << id << " acts while spinning down";
    }

    EXPECT_FLOAT_EQ (speed(), -2.0f);
    EXPECT_FLOAT_EQ (pitch(), 1.0f);
}

TEST_F (ChopSectionTest, SliderDragIsOneUndoStepAndOneGesture)
{
    struct Case
    {
        const char* id;
        const ParameterHandle PluginProcessor::*handle;
        float start;
        std::vector<double> path;
        const char* transaction;
    };

    const Case cases[] {
        { "chopSpeedSlider", &PluginProcessor::speedHandle, 0.0f, { -1.0, -2.0, -3.0 }, "Speed Change" },
        { "chopPitchSlider", &PluginProcessor::pitchHandle, 2.0f, { 3.5, 5.0, 7.25 }, "Pitch Change" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto& handle = (*processor).*(c.handle);
        setPlainValue (handle, c.start);
        tick();
        editor->undoManager.clearUndoHistory();

        auto& s = slider (c.id);
        // The counter is created just before the press, so begins and ends cover only this drag.
        GestureCounter gestures (*handle.parameter);

        mouseDown (s, positionOf (s, c.start));

        for (const double v : c.path)
        {
            mouseDrag (s, positionOf (s, v));
            // The tolerance of 0.03 allows for the slider's pixel-to-value rounding, since the
            // position comes from getPositionOfValue.
            EXPECT_NEAR (plainValue (handle), v, 0.03) << "every value reaches the parameter";
        }

        mouseUp (s, positionOf (s, c.path.back()));
        tick();

        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_EQ (undoNames(), juce::StringArray (c.transaction));

        editor->undoManager.undo();
        EXPECT_NEAR (plainValue (handle), c.start, 1.0e-4f);
        // The tick lets the slider take up the undone value before the return drag presses at that
        // value's position.
        tick();

        // A drag that comes back to where it started records nothing.
        editor->undoManager.clearUndoHistory();
        GestureCounter back (*handle.parameter);
        mouseDown (s, positionOf (s, c.start));
        // Going out to the first path value and back yields one gesture but no transaction,
        // because the value ends where it began.
        mouseDrag (s, positionOf (s, c.path.front()));
        mouseDrag (s, positionOf (s, c.start));
        mouseUp (s, positionOf (s, c.start));
        tick();
        EXPECT_TRUE (undoNames().isEmpty());
        EXPECT_EQ (back.begins, 1);
        EXPECT_EQ (back.ends, 1);
    }
}

TEST_F (ChopSectionTest, ValueButtonsRaiseTheirRequestFlagsAndSliderRightClickResets)
{
    struct Case { const char* id; std::atomic<bool> PluginProcessor::*flag; };

    for (const auto& c : { Case { "chopSpeedValueButton", &PluginProcessor::manualChopSpeedEditDialogRequested },
                           Case { "chopPitchValueButton", &PluginProcessor::manualChopPitchEditDialogRequested } })
    {
        auto& flag = (*processor).*(c.flag);
        flag.store (false);
        click (button (c.id));
        EXPECT_TRUE (flag.load()) << c.id;
        flag.store (false);
    }

    // The chop value buttons raise only their chop-specific flags; the general speed and pitch
    // edit flags must stay false.
    EXPECT_FALSE (processor->manualSpeedEditDialogRequested.load());
    EXPECT_FALSE (processor->manualPitchEditDialogRequested.load());

    // Without a host menu a right click puts the slider back to 0 as an ordinary change.
    setPlainValue (processor->pitchHandle, 4.0f);
    tick();
    auto& s = slider ("chopPitchSlider");
    // The reset arrives asynchronously, hence pumpUntil. It is recorded as an ordinary "Pitch
    // Change", so one undo restores 4.
    mouseDown (s, centreOf (s), juce::ModifierKeys::rightButtonModifier);
    mouseUp (s, centreOf (s), juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE (pumpUntil ([&] { return pitch() == 0.0f; }));
    EXPECT_EQ (undoNames(), juce::StringArray ("Pitch Change"));
    editor->undoManager.undo();
    EXPECT_FLOAT_EQ (pitch(), 4.0f);
}

TEST_F (ChopSectionTest, HostChangesMoveTheSlidersSilently)
{
    // Values set on the parameters are expected to reach the sliders after a tick without adding
    // any undo step.
    setPlainValue (processor->speedHandle, -4.25f);
    setPlainValue (processor->pitchHandle, -7.0f);
    tick();

    EXPECT_DOUBLE_EQ (slider ("chopSpeedSlider").getValue(), -4.25);
    EXPECT_DOUBLE_EQ (slider ("chopPitchSlider").getValue(), -7.0);
    EXPECT_TRUE (undoNames().isEmpty());
}
