/*
 * Google Test cases for QuillSlider's value snapping and mouse handling, and for the glow images
 * that the speed and pitch look-and-feels cache. The mouse tests call the slider's handlers
 * directly with events built by the widgetevents helpers, and count how often the on* hooks fire.
 * The glow tests paint a slider held in a GlowRig and compare a cache entry's images before and
 * after a single change. glowCaches keeps one entry for each side of the origin, and the tests
 * expect an entry's images to be rebuilt only when scale, size, glow colour or origin changes,
 * never when only the thumb moves.
 */
#include <gtest/gtest.h>

#include "editor/widgets/PitchSliderCLAF.h"
#include "editor/widgets/QuillSlider.h"
#include "editor/widgets/SpeedSliderCLAF.h"
#include "TestEnvironment.h"
#include "WidgetEvents.h"

using namespace widgetevents;

TEST (QuillSlider, SnapsToListedValuesOnAbsoluteDragsThenToWholeNumbers)
{
    using DM = juce::Slider::DragMode;

    struct Case { const char* name; std::vector<double> listed; double tolerance; bool roundSnap;
                  double attempted; DM mode; double expected; };

    // 0.49f widened to double is slightly above 0.49 (the float's nearest value rounds up), so an
    // attempt of exactly 0.49 falls inside the tolerance while 0.4901 falls outside.
    const double tol = (double) 0.49f;

    // Listed values are tried only in absoluteDrag mode, and the first one within tolerance wins:
    // 1.1 is 0.1 from both 1.0 and 1.2 and gives 1.0. With roundSnap on, a value within 0.05 of a
    // whole number then snaps to it, in velocityDrag too: 2.96 becomes 3, while 2.94 stays.
    const Case cases[] = {
        { "listed value at the tolerance", { 0.0 }, tol, true, 0.49, DM::absoluteDrag, 0.0 },
        { "listed value below", { 0.0 }, tol, true, -0.3, DM::absoluteDrag, 0.0 },
        { "just outside the tolerance", { 0.0 }, tol, true, 0.4901, DM::absoluteDrag, 0.4901 },
        { "first listed value wins", { 1.0, 1.2 }, 0.3, true, 1.1, DM::absoluteDrag, 1.0 },
        { "velocity drag skips the list", { 0.0 }, tol, true, 0.3, DM::velocityDrag, 0.3 },
        { "velocity drag still rounds", { 0.0 }, tol, true, -2.97, DM::velocityDrag, -3.0 },
        { "whole number within 0.05", {}, 0.0, true, 2.96, DM::absoluteDrag, 3.0 },
        { "whole number beyond 0.05", {}, 0.0, true, 2.94, DM::absoluteDrag, 2.94 },
        { "rounding off", {}, 0.0, false, 2.96, DM::absoluteDrag, 2.96 },
        { "not dragging uses no list", { 0.0 }, tol, true, 0.3, DM::notDragging, 0.3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh slider for each case, so list, tolerance and rounding settings never carry over
        // between cases.
        QuillSlider slider;
        slider.snapValues = c.listed;
        slider.snapTolerance = c.tolerance;
        slider.roundSnap = c.roundSnap;
        EXPECT_DOUBLE_EQ (slider.snapValue (c.attempted, c.mode), c.expected);
    }
}

TEST (QuillSlider, RightButtonReachesOnlyTheMouseDownHook)
{
    QuillSlider slider;
    slider.setRange (-12.0, 0.0, 0.01);
    slider.setValue (-6.0, juce::dontSendNotification);
    slider.setSize (209, 40);

    int downs = 0, others = 0;
    slider.onMouseDown = [&] (const juce::MouseEvent&) { ++downs; };
    slider.onMouseUp = slider.onMouseDrag = slider.onMouseEnter = slider.onMouseExit = [&] { ++others; };

    // Every event in the sequence carries the right button, so only the press reaches a hook, and
    // the value stays at -6.
    const auto right = rightAt (slider, { 20.0f, 20.0f });
    slider.mouseEnter (right);
    slider.mouseDown (right);
    slider.mouseDrag (right);
    slider.mouseUp (right);
    slider.mouseExit (right);

    EXPECT_EQ (downs, 1);
    EXPECT_EQ (others, 0);
    EXPECT_FALSE (slider.isDragging());
    EXPECT_DOUBLE_EQ (slider.getValue(), -6.0);
    // No drag began, so the cursor stays the pointing hand.
    EXPECT_TRUE (slider.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
}

TEST (QuillSlider, LeftDragShowsTheDraggingHandUntilRelease)
{
    QuillSlider slider;
    slider.setRange (-12.0, 0.0, 0.01);
    slider.setSize (209, 40);

    int downs = 0, ups = 0;
    slider.onMouseDown = [&] (const juce::MouseEvent&) { ++downs; };
    slider.onMouseUp = [&] { ++ups; };

    // 104.5 is half of the 209-pixel width, and the test expects it near -6, the middle of -12..0.
    // The press alone both moves the value and starts the drag.
    slider.mouseDown (leftAt (slider, { 104.5f, 20.0f }));
    EXPECT_TRUE (slider.isDragging());
    EXPECT_TRUE (slider.getMouseCursor() == juce::MouseCursor::DraggingHandCursor);
    EXPECT_NEAR (slider.getValue(), -6.0, 0.01);

    slider.mouseUp (leftAt (slider, { 104.5f, 20.0f }));
    EXPECT_FALSE (slider.isDragging());
    EXPECT_TRUE (slider.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    EXPECT_EQ (downs, 1);
    EXPECT_EQ (ups, 1);
}

TEST (QuillSlider, ALeftDragEndsWithItsReleaseWhateverOtherButtonIsHeld)
{
    // JUCE reports one release for the whole press, when the last button goes up, carrying the
    // buttons that were down just before it.
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    const juce::ModifierKeys both (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier);

    struct Case { const char* name; juce::ModifierKeys dragMods, releaseMods; };

    // In every case the drag begins with the left button alone; the cases differ only in the
    // buttons reported on the last drag and on the release.
    const Case cases[] = {
        { "right pressed, left let go first, then right", both, right },
        { "both let go together", both, both },
        { "right pressed and let go, then left", left, left },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuillSlider slider;
        slider.setRange (-12.0, 0.0, 0.01);
        slider.setValue (0.0, juce::dontSendNotification);
        slider.setSize (209, 40);

        int starts = 0, ends = 0, ups = 0;
        slider.onDragStart = [&] { ++starts; };
        slider.onDragEnd = [&] { ++ends; };
        slider.onMouseUp = [&] { ++ups; };

        // Both points come from the slider's own value-to-position mapping, so they follow its
        // layout.
        const juce::Point<float> from ((float) slider.getPositionOfValue (0.0), 20.0f);
        const juce::Point<float> to ((float) slider.getPositionOfValue (-6.0), 20.0f);

        slider.mouseDown (mouseAt (slider, from, left));
        slider.mouseDrag (mouseAt (slider, to, left, 1, true));
        // The second drag carries c.dragMods, which may include the right button.
        slider.mouseDrag (mouseAt (slider, to, c.dragMods, 1, true));
        slider.mouseUp (mouseAt (slider, to, c.releaseMods, 1, true));

        EXPECT_EQ (starts, 1);
        EXPECT_EQ (ends, 1) << "the drag is over";
        EXPECT_EQ (ups, 1);
        EXPECT_FALSE (slider.isDragging());
        EXPECT_TRUE (slider.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
        EXPECT_NEAR (slider.getValue(), -6.0, 0.01);

        // A later right-only release (no drag open) is still ignored.
        slider.mouseUp (rightAt (slider, to));
        EXPECT_EQ (ends, 1);
        EXPECT_EQ (ups, 1);
    }
}

//==============================================================================
namespace
{
// Holds a QuillSlider set up as the speed or pitch slider and owns the look-and-feel that paints
// it.
struct GlowRig
{
    GlowRig (std::unique_ptr<GlowSliderLookAndFeel> laf, double minimum, double maximum, double origin)
        : lookAndFeel (std::move (laf))
    {
        slider.setRange (minimum, maximum, 0.01);
        // The double-click return value acts as the glow's origin, as the "origin moves" step
        // below shows.
        slider.setDoubleClickReturnValue (true, origin);
        slider.setValue (origin, juce::dontSendNotification);
        slider.setSize (209, 40);
        slider.setLookAndFeel (lookAndFeel.get());
    }

    // Clears the slider's look-and-feel before the owned look-and-feel is destroyed with the
    // members.
    ~GlowRig() { slider.setLookAndFeel (nullptr); }

    juce::Image paint (float scale = 1.0f) { return snapshot (slider, scale); }

    std::unique_ptr<GlowSliderLookAndFeel> lookAndFeel;
    QuillSlider slider;
};
} // namespace

TEST (GlowImageCache, OnlyKeyChangesRebuildTheImages)
{
    GlowRig rig (createSpeedSliderLookAndFeel(), -12.0, 0.0, 0.0);
    // With the range -12..0 and origin 0, the thumb is always left of the origin, so only entry 0
    // is used.
    auto& left = rig.lookAndFeel->glowCaches[0];

    rig.slider.setValue (-6.0);
    rig.paint();
    ASSERT_TRUE (left.fillImage.isValid());
    ASSERT_TRUE (left.haloImage.isValid());
    EXPECT_FALSE (rig.lookAndFeel->glowCaches[1].fillImage.isValid());

    struct Step { const char* name; std::function<void()> change; float scale; bool rebuilds; };

    // Each step makes one change, repaints at the given scale, and states whether that change
    // should rebuild the images.
    const Step steps[] = {
        { "thumb moves", [&] { rig.slider.setValue (-3.0); }, 1.0f, false },
        { "thumb moves again", [&] { rig.slider.setValue (-11.5); }, 1.0f, false },
        { "scale changes", [] {}, 1.5f, true },
        { "same scale again", [&] { rig.slider.setValue (-2.0); }, 1.5f, false },
        { "width changes", [&] { rig.slider.setSize (300, 40); }, 1.5f, true },
        { "height moves the track", [&] { rig.slider.setSize (300, 30); }, 1.5f, true },
        { "glow colour changes", [&] { rig.lookAndFeel->glowEndColour = juce::Colours::white; }, 1.5f, true },
        { "origin moves", [&] { rig.slider.setDoubleClickReturnValue (true, -1.0); }, 1.5f, true },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        // Copies share the pixel data, so a mismatch after painting means the cache made new
        // images.
        const auto fill = left.fillImage;
        const auto halo = left.haloImage;
        step.change();
        rig.paint (step.scale);
        EXPECT_EQ (left.fillImage != fill, step.rebuilds);
        EXPECT_EQ (left.haloImage != halo, step.rebuilds);
        EXPECT_NEAR (left.scale, step.scale, 0.01f);
    }
}

TEST (GlowImageCache, CrossingTheOriginUsesTheOtherEntryWithoutRebuilding)
{
    // The range -12..12 with origin 0 puts thumbs on either side; entry 0 serves the left side and
    // entry 1 the right.
    GlowRig rig (createPitchSliderLookAndFeel(), -12.0, 12.0, 0.0);
    auto& caches = rig.lookAndFeel->glowCaches;

    rig.paint();
    EXPECT_FALSE (caches[0].fillImage.isValid()) << "thumb at the origin draws no glow";
    EXPECT_FALSE (caches[1].fillImage.isValid());

    rig.slider.setValue (-3.0);
    rig.paint();
    const auto leftFill = caches[0].fillImage;
    ASSERT_TRUE (leftFill.isValid());

    rig.slider.setValue (3.0);
    rig.paint();
    const auto rightFill = caches[1].fillImage;
    ASSERT_TRUE (rightFill.isValid());

    rig.slider.setValue (-7.0);
    rig.paint();
    rig.slider.setValue (9.0);
    rig.paint();
    // Moving within each side, and across the origin back and forth, reuses the images each entry
    // already holds.
    EXPECT_TRUE (caches[0].fillImage == leftFill);
    EXPECT_TRUE (caches[1].fillImage == rightFill);
}

TEST (GlowImageCache, GlowSitsBetweenTheOriginAndTheThumb)
{
    GlowRig rig (createSpeedSliderLookAndFeel(), -12.0, 0.0, 0.0);
    rig.slider.setValue (-6.0);
    const auto image = rig.paint();

    const int cy = 20;
    const auto thumbX = (int) rig.slider.getPositionOfValue (-6.0);
    // With origin 0 at the right end, 40 px right of the thumb lies between thumb and origin, and
    // 40 px left lies outside.
    const auto glow = image.getPixelAt (thumbX + 40, cy);
    const auto plain = image.getPixelAt (thumbX - 40, cy);

    EXPECT_EQ (plain, juce::Colours::white);
    EXPECT_GT (glow.getGreen(), glow.getRed());
    EXPECT_GT (glow.getGreen(), glow.getBlue());
    // The halo extends 4 px above the track line, but only along the glowing part.
    EXPECT_GT (image.getPixelAt (thumbX + 40, cy - 4).getAlpha(), 0) << "halo above the track";
    EXPECT_EQ (image.getPixelAt (thumbX - 40, cy - 4).getAlpha(), 0) << "no halo beside the white part";
    EXPECT_EQ (image.getPixelAt (thumbX, cy), juce::Colours::white) << "thumb";
}

TEST (GlowImageCache, ProfilesInterpolateAndHoldTheirEnds)
{
    struct Case { float u, fill, glow; };

    // The values at u = 1.0 and u = 1.5 match, so each profile holds its last value past the end.
    // The glow mix at 0 is slightly negative, so the output is not clamped to 0..1.
    for (const auto& c : { Case { 0.0f, 0.0f, -0.024f }, Case { 0.7799f, 0.271f, 1.0f },
                           Case { 1.0f, 0.222f, 0.824f }, Case { 1.5f, 0.222f, 0.824f },
                           Case { 0.15165f, 0.219f, 0.2805f } })
    {
        EXPECT_NEAR (GlowImageCache::fillMixAt (c.u), c.fill, 1e-4f) << c.u;
        EXPECT_NEAR (GlowImageCache::glowMixAt (c.u), c.glow, 1e-4f) << c.u;
    }

    // The vertical weight reaches 1 at 0.50435 and falls below zero at 1.0.
    EXPECT_NEAR (GlowImageCache::verticalWeightAt (0.50435f), 1.0f, 1e-6f);
    EXPECT_NEAR (GlowImageCache::verticalWeightAt (1.0f), -0.234f, 1e-6f);
}
