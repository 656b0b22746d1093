// The embedded pictures, fonts and texts: every named item exists, every SVG parses to a
// drawable whose bounds are exactly its nominal size, and the fonts load with the glyphs the
// editor's captions need.
#include "Fonts.h"

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

namespace
{
// A binary resource name and the width and height its drawable bounds must have.
struct NamedSize
{
    const char* name;
    int width, height;
};

// Each entry must parse with bounds exactly (0, 0, width, height), so artwork whose bounds differ
// from its nominal size fails.
const NamedSize svgItems[] = {
    { "small_logo_name_svg", 56, 13 },
    { "small_logo_name_hover_svg", 56, 13 },
    { "waveform_green_svg", 5, 178 },
    { "faded_rectangle_svg", 742, 107 },
    { "splash_quill_bg_svg", 743, 446 },
    { "title_speed_svg", 119, 30 },
    { "title_pitch_svg", 110, 30 },
    { "title_stretch_svg", 167, 30 },
    { "title_window_svg", 165, 30 },
    { "speed_semitone_label_svg", 50, 7 },
    { "pitch_semitone_label_svg", 50, 7 },
    { "stretch_factor_label_svg", 30, 7 },
    { "big_white_arrow_left_svg", 16, 30 },
    { "big_white_arrow_right_svg", 16, 30 },
    { "plugin_title_divider_svg", 1, 20 },
    { "plugin_title_product_line_svg", 52, 9 },
    { "plugin_title_product_name_svg", 89, 16 },
    { "plugin_title_product_name_bg_svg", 89, 16 },
    { "small_black_arrow_left_svg", 7, 12 },
    { "small_black_arrow_right_svg", 7, 12 },
    { "small_white_refresh_icon_svg", 9, 9 },
    { "small_white_target_icon_svg", 8, 8 },
    { "small_white_reverb_icon_svg", 18, 11 },
    { "small_white_forward_icon_svg", 16, 11 },
    { "small_white_spindown_icon_svg", 9, 13 },
    { "ad_new_icon_svg", 71, 71 },
    { "large_logo_name_svg", 135, 30 },
};

// Icons that the buttons recolour for hover and disabled looks.
const char* const recolouredItems[] = {
    "big_white_arrow_left_svg", "big_white_arrow_right_svg",
    "small_black_arrow_left_svg", "small_black_arrow_right_svg",
    "small_white_refresh_icon_svg", "small_white_target_icon_svg",
    "small_white_reverb_icon_svg", "small_white_forward_icon_svg", "small_white_spindown_icon_svg",
};

// Copies the named binary resource into a block; an unknown name gives an empty block.
juce::MemoryBlock namedItem (const char* name)
{
    int size = 0;

    if (const char* data = BinaryData::getNamedResource (name, size))
        return { data, (size_t) size };

    return {};
}

std::unique_ptr<juce::Drawable> drawableFor (const char* name)
{
    const auto data = namedItem (name);
    return juce::Drawable::createFromImageData (data.getData(), data.getSize());
}

// A missing character falls back to the font's .notdef outline, like a private-use one.
bool hasGlyph (const juce::Typeface::Ptr& typeface, juce::juce_wchar c)
{
    // Turns the outline of the first glyph mapped for a character into text, or an empty string
    // when no glyph is mapped or it has no outline.
    auto outlineOf = [&typeface] (juce::juce_wchar ch)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions (juce::String::charToString (ch), glyphs, offsets);
        juce::Path p;

        if (! glyphs.isEmpty())
            typeface->getOutlineForGlyph (glyphs.getFirst(), p);

        return p.toString();
    };

    const auto outline = outlineOf (c);
    // A glyph with an empty outline, such as a space, also counts as missing.
    return outline.isNotEmpty() && outline != outlineOf (0xE000);
}
} // namespace

// A null drawable stops the item at once, naming it in the trace.
TEST (Assets, EverySvgHasItsNominalSize)
{
    for (const auto& item : svgItems)
    {
        SCOPED_TRACE (item.name);
        auto drawable = drawableFor (item.name);
        ASSERT_NE (drawable, nullptr);
        const auto bounds = drawable->getDrawableBounds();
        EXPECT_EQ (bounds, juce::Rectangle<float> (0.0f, 0.0f, (float) item.width, (float) item.height))
            << bounds.toString();
    }
}

// The first call must find white to replace. The second call runs on the already recoloured
// drawable and must find no white left.
TEST (Assets, RecolouredIconsAreSolidWhite)
{
    for (const auto* name : recolouredItems)
    {
        SCOPED_TRACE (name);
        auto drawable = drawableFor (name);
        ASSERT_NE (drawable, nullptr);
        EXPECT_TRUE (drawable->replaceColour (juce::Colours::white, juce::Colour (0xffc9c9ca)));
        EXPECT_FALSE (drawable->replaceColour (juce::Colours::white, juce::Colour (0xffc9c9ca)));
    }
}

// Each background image must decode from its embedded bytes at the stated pixel size.
TEST (Assets, BackgroundImagesDecode)
{
    const struct { const char* name; int width, height; } images[] = {
        { "static_background_png", 1484, 892 }, // twice the 742 x 446 design size
        { "ad_background_png", 522, 443 },
    };

    for (const auto& item : images)
    {
        SCOPED_TRACE (item.name);
        const auto data = namedItem (item.name);
        const auto image = juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
        EXPECT_EQ (image.getWidth(), item.width);
        EXPECT_EQ (image.getHeight(), item.height);
    }
}

// The licence resource must be non-empty and, read as UTF-8, name both licences.
TEST (Assets, LicenceTextIsUtf8)
{
    const auto data = namedItem ("EULA_txt");
    ASSERT_GT (data.getSize(), 0u);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
    EXPECT_TRUE (text.contains ("GNU General Public License"));
    EXPECT_TRUE (text.contains ("SIL Open Font License"));
}

// Each typeface must load, carry its family name, give "Speed" a real width at 14 and map the
// caption glyphs. Only Sofia Sans must have U+2153, the one-third.
TEST (Assets, FontsLoadOnceWithTheCaptionGlyphs)
{
    juce::SharedResourcePointer<Fonts> fonts;

    // Sofia Sans carries a one-third built like its one-half; Fredoka has none.
    const struct { const char* name; juce::Typeface::Ptr typeface; const char* family; bool oneThird; } table[] = {
        { "Sofia Sans Light", Fonts::sofiaSansLight(), "Sofia Sans", true },
        { "Sofia Sans Regular", Fonts::sofiaSansRegular(), "Sofia Sans", true },
        { "Sofia Sans Bold", Fonts::sofiaSansBold(), "Sofia Sans", true },
        { "Fredoka Light", Fonts::fredoka(), "Fredoka", false },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        ASSERT_NE (row.typeface, nullptr);
        EXPECT_TRUE (row.typeface->getName().startsWith (row.family)) << row.typeface->getName();
        // More than 10 at size 14 shows the glyphs have real advances, not zero widths.
        EXPECT_GT (Fonts::make (row.typeface, 14.0f).getStringWidthFloat ("Speed"), 10.0f);

        // "½", and superscript one, fraction slash and three for composing "33⅓" by hand.
        for (auto c : { (juce::juce_wchar) 0x00BD, (juce::juce_wchar) 0x00B9, (juce::juce_wchar) 0x2044,
                        (juce::juce_wchar) '3' })
            EXPECT_TRUE (hasGlyph (row.typeface, c)) << std::hex << (int) c;

        // Checked both ways, so Fredoka gaining a one-third would fail as well.
        EXPECT_EQ (hasGlyph (row.typeface, 0x2153), row.oneThird);
    }

    // The static accessor and the shared Fonts object hand out the same typeface, so the font is
    // loaded once.
    EXPECT_EQ (Fonts::sofiaSansLight().get(), fonts->light().get());
}
