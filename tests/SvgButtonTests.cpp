/*
 * Tests two button widgets built around plain rectangle drawables. SvgButton is checked for sizing
 * from the image plus extra size, half-to-even drawable sizes and hover colours. Other checks
 * cover label alpha in rendered snapshots, the busy spinner, left and right click routing, and the
 * rounded background helper. Clicks are posted rather than run at once, so each click test calls
 * testenv::waitForTimers before reading its counters. QuillDrawableButton is checked for fill
 * priority and for greying of the white parts of its icon.
 */
#include <gtest/gtest.h>

#include "Fonts.h"
#include "editor/widgets/SvgButton.h"
#include "editor/widgets/QuillDrawableButton.h"
#include "TestEnvironment.h"
#include "WidgetEvents.h"

using namespace widgetevents;

namespace
{
// No stroke, so the drawable's bounds are exactly w by h. The default transparent fill means only
// the button's own drawing shows in snapshots.
std::unique_ptr<juce::Drawable> box (float w, float h, juce::Colour fill = juce::Colours::transparentBlack)
{
    auto r = std::make_unique<juce::DrawableRectangle>();
    r->setRectangle (juce::Parallelogram<float> ({ 0.0f, 0.0f, w, h }));
    r->setFill (fill);
    r->setStrokeThickness (0.0f);
    return r;
}

// The 10 and 20 become the button's position; the bounds test expects them as x and y.
std::unique_ptr<SvgButton> makeButton (const juce::Drawable& image, float extraSize = 0.0f,
                                       bool disabled = false, const juce::String& label = {},
                                       juce::Colour textColour = juce::Colours::white)
{
    return std::make_unique<SvgButton> ("Test", label, image, juce::Font (Fonts::sofiaSansBold()), 16.0f, textColour,
                                        10.0f, 20.0f, disabled, nullptr, extraSize);
}

// Highest alpha over every pixel, 0 for an all-transparent image; over a transparent box this
// measures how opaque the label is drawn.
juce::uint8 maxAlpha (const juce::Image& image)
{
    juce::uint8 best = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            best = juce::jmax (best, image.getPixelAt (x, y).getAlpha());

    return best;
}
} // namespace

TEST (SvgButton, SizesItselfFromTheImageBoundsPlusExtraSize)
{
    struct Case { const char* name; float w, h, transformScale, extra; int expectedW, expectedH; };

    // Widths are the drawable size times its transform plus extra, then cut to integers. For
    // example, 10 by 20 scaled by 1.5 is 15 by 30, and adding 2 gives 17 by 32; 59 plus 3 is 62.
    const Case cases[] = {
        { "nominal size", 16.0f, 30.0f, 1.0f, 0.0f, 16, 30 },
        { "fractions truncate", 16.6f, 30.2f, 1.0f, 0.5f, 17, 30 },
        { "own transform counts", 10.0f, 20.0f, 1.5f, 2.0f, 17, 32 },
        { "extra size grows both", 59.0f, 16.0f, 1.0f, 3.0f, 62, 19 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto image = box (c.w, c.h);
        image->setTransform (juce::AffineTransform::scale (c.transformScale));
        auto button = makeButton (*image, c.extra);
        EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (10, 20, c.expectedW, c.expectedH));

        // Fractional positions drop to 3 and 4 while the size stays as computed above.
        button->setBoundsToImage (3.9f, 4.2f);
        EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (3, 4, c.expectedW, c.expectedH));
    }
}

TEST (SvgButton, DrawableSizeRoundsHalfToEven)
{
    struct Case { float w; int expected; };

    // 16.5 goes down to 16 but 17.5 goes up to 18, and 0.5 collapses to 0; 16.49 is below the half
    // and goes to 16.
    for (const auto& c : { Case { 16.5f, 16 }, Case { 17.5f, 18 }, Case { 16.49f, 16 }, Case { 0.5f, 0 } })
    {
        auto image = box (c.w, c.w);
        EXPECT_EQ (getDrawableWidth (*image), c.expected) << c.w;
        EXPECT_EQ (getDrawableHeight (*image), c.expected) << c.w;
    }
}

TEST (SvgButton, HoverColourDarkensBrightAndLightensDarkKeepingAlpha)
{
    struct Case { juce::uint32 in, out; };

    // The top byte is passed through, as 0x80 and 0x00 show; only the colour bytes move, white
    // down to d4 and black up to 2a.
    const Case cases[] = {
        { 0xffffffff, 0xffd4d4d4 },
        { 0xff000000, 0xff2a2a2a },
        { 0x80ffffff, 0x80d4d4d4 },
        { 0xff074c19, 0xff30693f },   // dark green: lighter
        { 0xffe6ff00, 0xffbfd400 },   // brightness above 0.9: darker
        { 0x00000000, 0x002a2a2a },
    };

    for (const auto& c : cases)
        EXPECT_EQ (getHoverColour (juce::Colour (c.in)).getARGB(), c.out) << juce::String::toHexString ((int) c.in);
}

TEST (SvgButton, LabelAlphaIsFixedByTheDisabledState)
{
    struct Case { const char* name; bool disabled; juce::uint8 textAlpha; juce::uint8 expected; };

    // The text colour's own alpha is overridden in every case: enabled labels reach 255, disabled
    // ones disabledLabelAlpha.
    const Case cases[] = {
        { "enabled, opaque text", false, 255, 255 },
        { "enabled, translucent text", false, 60, 255 },
        { "disabled, opaque text", true, 255, SvgButton::disabledLabelAlpha },
        { "disabled, translucent text", true, 60, SvgButton::disabledLabelAlpha },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto image = box (60.0f, 30.0f);
        // A run of wide glyphs gives some pixels full coverage, so the maximum reflects the
        // label's alpha rather than edge smoothing.
        auto button = makeButton (*image, 0.0f, c.disabled, "MMMM", juce::Colours::white.withAlpha (c.textAlpha));
        EXPECT_EQ (maxAlpha (snapshot (*button, 2.0f)), c.expected);
    }
}

TEST (SvgButton, BusyButtonDrawsNoLabelAndShowsTheSpinner)
{
    auto image = box (60.0f, 30.0f);
    auto button = makeButton (*image, 0.0f, false, "MMMM");
    EXPECT_FALSE (button->getSpinner().isVisible());
    EXPECT_FALSE (button->getSpinner().isAnimating());

    button->setBusy (true);
    EXPECT_TRUE (button->getSpinner().isVisible());
    EXPECT_TRUE (button->getSpinner().isAnimating());
    // The spinner is a 15-pixel square inside the 60 by 30 button.
    EXPECT_EQ (button->getSpinner().getBounds(), juce::Rectangle<int> (22, 7, 15, 15));

    button->setBusy (false);
    EXPECT_FALSE (button->getSpinner().isAnimating());
    // With busy cleared the label is drawn again at full alpha.
    EXPECT_EQ (maxAlpha (snapshot (*button)), 255);
}

TEST (SvgButton, RightPressCallsOnlyTheRightClickCallback)
{
    // The left-click counter stays 0 in every case; only an enabled, idle button with a callback
    // runs the right click.
    struct Case { const char* name; bool disabled, busy, withCallback; int expectedRightClicks; };

    const Case cases[] = {
        { "enabled", false, false, true, 1 },
        { "no callback", false, false, false, 0 },
        { "disabled", true, false, true, 0 },
        { "busy", false, true, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto image = box (16.0f, 30.0f);
        int clicks = 0, rightClicks = 0;
        SvgButton button ("Arrow", {}, *image, juce::Font(), 12.0f, juce::Colours::white, 0, 0, c.disabled,
                          [&] { ++clicks; }, 0.0f);
        button.setBusy (c.busy);

        if (c.withCallback)
            button.setOnRightClick ([&] { ++rightClicks; });

        const auto press = centreOf (button, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        button.mouseDown (press);
        // A right press must not show the pressed look.
        EXPECT_EQ (button.getState(), juce::Button::buttonNormal);
        // Called through the Component reference; being virtual, it still reaches the button's own
        // handler.
        static_cast<juce::Component&> (button).mouseUp (press);
        ASSERT_TRUE (testenv::waitForTimers()); // the posted click and right click have run

        EXPECT_EQ (rightClicks, c.expectedRightClicks);
        EXPECT_EQ (clicks, 0);
    }
}

TEST (SvgButton, ClickRunsOnClickUnlessBlockedAndSurvivesItsOwnDeletion)
{
    struct Case { const char* name; bool disabled, busy; int expectedClicks; };

    for (const auto& c : { Case { "enabled", false, false, 1 }, Case { "disabled", true, false, 0 },
                           Case { "busy", false, true, 0 } })
    {
        SCOPED_TRACE (c.name);
        auto image = box (16.0f, 30.0f);
        int clicks = 0;
        SvgButton button ("Arrow", {}, *image, juce::Font(), 12.0f, juce::Colours::white, 0, 0, c.disabled,
                          [&] { ++clicks; }, 0.0f);
        button.setBusy (c.busy);
        button.triggerClick();
        ASSERT_TRUE (testenv::waitForTimers()); // the posted click and right click have run
        EXPECT_EQ (clicks, c.expectedClicks);
        // The pointing-hand cursor appears exactly when a click would run.
        EXPECT_EQ (button.getMouseCursor() == juce::MouseCursor::PointingHandCursor, c.expectedClicks == 1);
    }

    // The click callback destroys its own button; the hover callback fails the test if anything
    // still touches the button after that.
    auto image = box (16.0f, 30.0f);
    std::unique_ptr<SvgButton> owned;
    owned = std::make_unique<SvgButton> ("Arrow", "", *image, juce::Font(), 12.0f, juce::Colours::white, 0, 0,
                                         false, [&] { owned.reset(); }, 0.0f);
    owned->setOnMouseEnter ([] { FAIL() << "hover callback after deletion"; });
    owned->triggerClick();
    ASSERT_TRUE (testenv::waitForTimers()); // the posted click and right click have run
    EXPECT_EQ (owned, nullptr);
}

TEST (SvgButton, RoundedBackgroundHasAnInsetBorderOnlyWhenItHasAWidth)
{
    for (const float border : { 0.0f, 1.0f })
    {
        auto d = createRoundedButtonBackground (211.0f, 26.0f, 2.0f, juce::Colours::green, juce::Colours::white, border);
        auto* composite = dynamic_cast<juce::DrawableComposite*> (d.get());
        ASSERT_NE (composite, nullptr);
        // The composite keeps the full 211 by 26 area whether or not it has a border.
        EXPECT_EQ (composite->getContentArea(), juce::Rectangle<float> (0, 0, 211, 26));
        ASSERT_EQ (composite->getNumChildComponents(), border > 0.0f ? 2 : 1);

        if (border > 0.0f)
        {
            auto* inset = dynamic_cast<juce::DrawableRectangle*> (composite->getChildComponent (1));
            ASSERT_NE (inset, nullptr);
            // The border is inset by half its width on every side: 0.5 in, 211 - 1 wide and 26 - 1
            // high, with corners 2 - 0.5 = 1.5.
            EXPECT_EQ (inset->getRectangle().getBoundingBox(), juce::Rectangle<float> (0.5f, 0.5f, 210.0f, 25.0f));
            EXPECT_EQ (inset->getCornerSize(), juce::Point<float> (1.5f, 1.5f));
        }
    }
}

//==============================================================================
TEST (QuillDrawableButton, FillColourFollowsDisabledThenOnThenHover)
{
    // Disabled wins over everything, then on, then hover; hovering an on pill keeps onFill.
    struct Case { const char* name; bool disabled, on, hovered; juce::Colour expected; };

    const Case cases[] = {
        { "off", false, false, false, QuillDrawableButton::offFill },
        { "off, hovered", false, false, true, QuillDrawableButton::hoverFill },
        { "on", false, true, false, QuillDrawableButton::onFill },
        { "on, hovered", false, true, true, QuillDrawableButton::onFill },
        { "disabled", true, false, false, QuillDrawableButton::disabledFill },
        { "disabled, hovered", true, false, true, QuillDrawableButton::disabledFill },
        { "disabled and on", true, true, false, QuillDrawableButton::disabledFill },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuillDrawableButton pill ("Pill", {}, juce::Font(), 5.0f, 6.0f, c.disabled, nullptr, 0.0f, {}, nullptr,
                                  0.0f, 46.0f, 28.0f);
        pill.setStateAndLabel (c.on, {});

        if (c.hovered)
            pill.setState (juce::Button::buttonOver);

        EXPECT_EQ (pill.getBounds(), juce::Rectangle<int> (5, 6, 46, 28));
        // Pixel 23, 14 is the centre of the 46 by 28 pill.
        EXPECT_EQ (snapshot (pill).getPixelAt (23, 14), c.expected);
    }
}

TEST (QuillDrawableButton, DisabledIconGreysOnlyWhiteParts)
{
    auto icon = std::make_unique<juce::DrawableComposite>();
    // White bar at x 0 to 4 and red bar moved to x 6 to 10, making the icon 10 wide.
    icon->addAndMakeVisible (box (4.0f, 10.0f, juce::Colours::white).release());
    auto red = box (4.0f, 10.0f, juce::Colours::red);
    red->setTransform (juce::AffineTransform::translation (6.0f, 0.0f));
    icon->addAndMakeVisible (red.release());

    for (const bool disabled : { false, true })
    {
        SCOPED_TRACE (disabled ? "disabled" : "enabled");
        QuillDrawableButton pill ("Pill", {}, juce::Font(), 0, 0, disabled, nullptr, 0.0f, "ignored",
                                  icon->createCopy(), 2.0f, 46.0f, 28.0f);
        const auto image = snapshot (pill);
        // icon is 10 wide, centred: x 18..28, y 2..12
        EXPECT_EQ (image.getPixelAt (20, 7), disabled ? QuillDrawableButton::greyedText : juce::Colours::white);
        EXPECT_EQ (image.getPixelAt (26, 7), juce::Colours::red);
    }
}
