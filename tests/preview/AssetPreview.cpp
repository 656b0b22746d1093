// Writes PNG previews of the embedded art into the current folder: a mock-up of the main
// screen at scale 1 and 1.5, the splash, and a sheet of every SVG enlarged. For looking at
// the art while drawing it; not part of the test suite.
#include "Fonts.h"

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Looks the resource up by name in the embedded data and parses it into a drawable. It returns
// null when no resource has that name, so every caller tests the pointer. Each call parses afresh,
// so code that both measures and draws one name parses it twice.
std::unique_ptr<juce::Drawable> svg (const char* name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (name, size);
    return data != nullptr ? juce::Drawable::createFromImageData (data, (size_t) size) : nullptr;
}

// Does the same lookup as svg but decodes a bitmap. An unknown name gives an empty juce::Image
// instead of null.
juce::Image png (const char* name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (name, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
}

// Moves the drawable's own origin to (x, y) and draws it there. A missing resource draws nothing
// and raises no error, so one absent asset leaves a gap in the preview and the run continues.
void drawAt (juce::Graphics& g, const char* name, float x, float y, float opacity = 1.0f)
{
    if (auto d = svg (name))
        d->draw (g, opacity, juce::AffineTransform::translation (x, y));
}

// Returns the drawable's bounds height rounded to whole units, or 0 when the resource is missing.
// The callers centre art on a line with it: a height of 13.4 becomes 13, so the art's top goes at
// 19.5 - 6.5 = 13.
float heightOf (const char* name)
{
    auto d = svg (name);
    return d != nullptr ? (float) juce::roundToInt (d->getDrawableBounds().getHeight()) : 0.0f;
}

// Returns the width rounded to whole units, or 0 when the resource is missing. Callers use it to
// centre art on an x: a 20-wide icon centred on 123.5 starts at 113.5.
float widthOf (const char* name)
{
    auto d = svg (name);
    return d != nullptr ? (float) juce::roundToInt (d->getDrawableBounds().getWidth()) : 0.0f;
}

// Draws one 46-wide cell of the top strip, with its left edge at x. Any on value above 0.5 picks
// the lighter fill. The icon, if given, is centred in the cell and lowered by iconY. The caption,
// if not empty, fills the upper row, and the label always fills the lower row.
void pill (juce::Graphics& g, float x, float on, const char* icon, float iconY, const juce::String& caption,
           const juce::String& label)
{
    // The box is inset 2 from each side of the 46-wide cell (2 + 42 + 2), which is why mainScreen
    // steps the pills by 46.
    const juce::Rectangle<float> r (x + 2.0f, 7.0f, 42.0f, 24.0f);
    g.setColour (juce::Colour (on > 0.5f ? 0xff528436 : 0xff2c5b0c));
    g.fillRoundedRectangle (r, 3.0f);

    // Centring in the 46-wide cell: an icon 20 wide lands at x + (46 - 20) / 2 = x + 13.
    if (icon != nullptr)
        drawAt (g, icon, x + (46.0f - widthOf (icon)) * 0.5f, 5.0f + iconY);

    g.setColour (juce::Colours::white);

    // Callers pass either a caption with a null icon or an icon with an empty caption. Both are
    // tested, so both may also be drawn together.
    if (caption.isNotEmpty())
    {
        g.setFont (Fonts::make (Fonts::sofiaSansLight(), 14.0f, 0.08f));
        g.drawText (caption, juce::Rectangle<float> (x, 7.0f, 46.0f, 14.0f), juce::Justification::centred, false);
    }

    g.setFont (Fonts::make (Fonts::sofiaSansLight(), 10.0f, 0.08f));
    g.drawText (label, juce::Rectangle<float> (x, 20.0f, 46.0f, 10.0f), juce::Justification::centred, false);
}

// The track runs from x + 10 to x + 199 (189 units) on the line y + 20, and fraction places the
// thumb along it. The glowing fill starts at the right end when fromRight is set, and otherwise at
// the middle of the track. Example: fraction 0.75 puts the thumb at left + 141.75, and with
// fromRight it fills from there to the right end.
void slider (juce::Graphics& g, float x, float y, float fraction, bool fromRight)
{
    const float left = x + 10.0f, right = x + 199.0f, cy = y + 20.0f;
    g.setColour (juce::Colour (0xff2a2a2a));
    g.fillRoundedRectangle (left, cy - 2.5f, right - left, 5.0f, 2.5f);
    const float thumb = left + (right - left) * fraction;
    const float origin = fromRight ? right : left + (right - left) * 0.5f;
    juce::ColourGradient glow (juce::Colour (0xff7beb4f), origin, cy, juce::Colour (0xffcaf9a7), thumb, cy, false);
    g.setGradientFill (glow);
    // jmin and abs let the fill run in either direction from its origin. From the middle, a thumb
    // at fraction 0.25 fills leftwards over 47.25 units.
    g.fillRoundedRectangle (juce::jmin (origin, thumb), cy - 2.5f, std::abs (thumb - origin), 5.0f, 2.5f);
    g.setColour (juce::Colours::white);
    g.fillEllipse (thumb - 8.0f, cy - 8.0f, 16.0f, 16.0f);
}

// Draws a large value centred on centreX. It uses the glyphs' measured bounding box, not the
// string's advance width, so the visible ink is what ends up centred.
void valueText (juce::Graphics& g, const juce::String& text, float centreX, float top = 96.0f)
{
    auto font = Fonts::make (Fonts::sofiaSansRegular(), 41.0f);
    juce::GlyphArrangement ga;
    // The baseline is set at top plus half of (height + ascent - descent), which places the line
    // of text in the band under top.
    ga.addLineOfText (font, text, 0.0f, top + (font.getHeight() + font.getAscent() - font.getDescent()) * 0.5f);
    const auto box = ga.getBoundingBox (0, -1, false);
    // Shifting by centreX - width / 2 - box.x moves the box's left edge to centreX - width / 2, so
    // the box's middle sits on centreX.
    ga.moveRangeOfGlyphs (0, -1, centreX - box.getWidth() * 0.5f - box.getX(), 0.0f);
    g.setColour (juce::Colour (0xffededed));
    ga.draw (g);
}

// Paints the 742 x 446 screen in logical units, and callers scale it with a transform. mode 1
// highlights SIMPLE, mode 4 highlights CHOP, and any other value highlights STRETCH. The value
// section uses three columns for mode 4 and two for any other mode. Mode 5 swaps in the stretch
// title, value, label and slider position.
void mainScreen (juce::Graphics& g, int mode)
{
    // Background layer.
    g.fillAll (juce::Colours::black);
    {
        // The saved state limits the clip to this block. The clip stops the 446-tall background at
        // y 417, where the info bar starts.
        juce::Graphics::ScopedSaveState s (g);
        g.reduceClipRegion (0, 0, 742, 417);
        g.drawImage (png ("static_background_png"), juce::Rectangle<float> (0, 0, 742, 446));
    }
    drawAt (g, "faded_rectangle_svg", 0, 0);

    // Top section.
    drawAt (g, "plugin_title_product_line_svg", 21, 19.5f - heightOf ("plugin_title_product_line_svg") / 2 + 0.5f);
    drawAt (g, "plugin_title_divider_svg", 82, 19.5f - heightOf ("plugin_title_divider_svg") / 2);
    drawAt (g, "plugin_title_product_name_svg", 93, 19.5f - heightOf ("plugin_title_product_name_svg") / 2);
    drawAt (g, "plugin_title_product_name_bg_svg", 93, 19.5f - heightOf ("plugin_title_product_name_bg_svg") / 2 + 1.2f);

    // The strip spans 230 units, from x 221 to 451, which is exactly five 46-wide pills.
    const float b = 221.0f, c = b + 230.0f;
    juce::Path strip;
    // The path draws a rectangle with corners of radius 2 by hand. It spans y 5.25 to 33.5, and
    // each cubic rounds one corner.
    strip.startNewSubPath (b, 7.25f);
    strip.cubicTo (b, 6.15f, b + 0.9f, 5.25f, b + 2, 5.25f);
    strip.lineTo (c - 2, 5.25f);
    strip.cubicTo (c - 0.9f, 5.25f, c, 6.15f, c, 7.25f);
    strip.lineTo (c, 31.5f);
    strip.cubicTo (c, 32.6f, c - 0.9f, 33.5f, c - 2, 33.5f);
    strip.lineTo (b + 2, 33.5f);
    strip.cubicTo (b + 0.9f, 33.5f, b, 32.6f, b, 31.5f);
    strip.closeSubPath();
    g.setColour (juce::Colour (0xff115780));
    g.fillPath (strip);

    // The pills step by 46 from the strip's left edge. Only the third pill is passed on = 1, so it
    // alone gets the lighter fill.
    pill (g, b, 0, nullptr, 0, juce::String::fromUTF8 ("33\xe2\x85\x93"), "RPM");
    pill (g, b + 46, 0, nullptr, 0, juce::String::fromUTF8 ("\xc2\xbd"), "Halftime");
    pill (g, b + 92, 1, "small_white_reverb_icon_svg", 4, {}, "Serial");
    pill (g, b + 138, 0, "small_white_spindown_icon_svg", 5, {}, "Spindown");
    pill (g, b + 184, 0, "small_white_forward_icon_svg", 5, {}, "Forward");

    const float readoutLeft = 471.0f;
    // The two arrows bracket the first 80-wide readout column: the right arrow starts 10 before
    // that column's right edge.
    drawAt (g, "small_black_arrow_left_svg", readoutLeft, 8);
    drawAt (g, "small_black_arrow_right_svg", readoutLeft + 80 - 10, 8);
    g.setColour (juce::Colours::white);
    // Each column centres a large value on y 3.5 to 23.5 and a small label on y 25.5 to 35.5,
    // within its own x and width.
    const struct { float x, w; const char* text; const char* label; } cols[] = {
        { readoutLeft, 80, "A", "Working Key" }, { readoutLeft + 95, 56, "F#", "Resulting Key" },
        { readoutLeft + 166, 70, "113.26", "Resulting Tempo" } };
    for (auto& col : cols)
    {
        g.setFont (Fonts::make (Fonts::sofiaSansLight(), 20.0f));
        g.drawText (col.text, juce::Rectangle<float> (col.x, 3.5f, col.w, 20.0f), juce::Justification::centred, false);
        g.setFont (Fonts::make (Fonts::sofiaSansLight(), 10.0f, 0.06f));
        g.drawText (col.label, juce::Rectangle<float> (col.x, 25.5f, col.w, 10.0f), juce::Justification::centred, false);
    }
    // Both icons sit 3 to 3.5 units right of x 712 (readoutLeft + 241), stacked at y 7 and 21.
    drawAt (g, "small_white_refresh_icon_svg", readoutLeft + 241 + 3, 7);
    drawAt (g, "small_white_target_icon_svg", readoutLeft + 241 + 3.5f, 21);

    // Mode bar.
    {
        juce::Graphics::ScopedSaveState s (g);
        g.setOrigin (0, 43);
        g.setColour (juce::Colour (0xff074c19));
        g.fillRoundedRectangle (12, 4, 201, 18, 3);
        const char* names[] = { "SIMPLE", "CHOP", "STRETCH" };
        // Maps the mode to a tab: 1 gives SIMPLE (0), 4 gives CHOP (1), and everything else gives
        // STRETCH (2).
        const int active = mode == 1 ? 0 : mode == 4 ? 1 : 2;
        for (int i = 0; i < 3; ++i)
        {
            if (i == active)
            {
                g.setColour (juce::Colour (0xff71be52));
                // Three tabs 67 wide fill the 201-wide bar drawn above them, starting at x 12.
                g.fillRoundedRectangle (12.0f + 67.0f * (float) i, 4, 67, 18, 3);
            }
            g.setColour (juce::Colours::white);
            g.setFont (Fonts::make (Fonts::sofiaSansLight(), 12.0f, 0.1f));
            g.drawText (names[i], juce::Rectangle<float> (12.0f + 67.0f * (float) i, 4, 67, 18), juce::Justification::centred);
        }
        g.setColour (juce::Colour (0xff074c19));
        g.fillRoundedRectangle (564, 4, 80, 18, 3);
        g.setColour (juce::Colour (0xff71be52));
        g.fillRoundedRectangle (650, 4, 80, 18, 3);
        g.setColour (juce::Colours::white);
        g.drawText ("GAIN STAGE", juce::Rectangle<float> (564, 4, 80, 18), juce::Justification::centred);
        g.drawText ("LIMITER", juce::Rectangle<float> (650, 4, 80, 18), juce::Justification::centred);
    }

    // Level view: pre-rendered bars as the view does it.
    {
        juce::Graphics::ScopedSaveState s (g);
        g.setOrigin (0, 76);
        // Each bar is pre-rendered into its own image, 4 pixels wide and of its own height, scaled
        // from the SVG's bounds. It is then drawn unscaled at whole-pixel positions.
        auto bar = svg ("waveform_green_svg");
        const auto bounds = bar->getDrawableBounds();
        // The fixed seed makes every run draw the same bars.
        juce::Random rng (3);
        for (int i = 0; i < 45; ++i)
        {
            // Heights decay exponentially away from the centre, vary randomly between 60 and 100
            // percent, and never fall below 0.05. Example: i = 0 with nextFloat 0.5 gives 0.55 x 1
            // x 0.8 = 0.44, so h = round(60.28) = 60.
            const float v = juce::jmax (0.05f, 0.55f * std::exp (-(float) i / 18.0f) * (0.6f + 0.4f * rng.nextFloat()));
            const int h = juce::jmin (137, juce::roundToInt (v * 137.0f));
            juce::Image im (juce::Image::ARGB, 4, h, true);
            {
                juce::Graphics bg (im);
                bar->draw (bg, 1.0f, juce::AffineTransform::scale (4.75f / bounds.getWidth(), (float) h / bounds.getHeight()));
            }
            // The bar is centred vertically in 137 rows: v = 0.44 gives (int)(68.5 - 30.14) = 38.
            const int y = (int) (137 * 0.5f - v * 137 * 0.5f);
            // Bars are drawn in mirrored pairs around x 371, 8.25 apart. At i = 1 the left bar
            // lands at (int)361.0 = 361 and the right bar at (int)379.25 = 379.
            g.drawImageAt (im, (int) (371 - i * 8.25f - 4.75f), y);
            g.drawImageAt (im, (int) (371 + i * 8.25f), y);
            // The first step also draws a middle bar at (int)368.625 = 368, straddling the centre
            // line.
            if (i == 0)
                g.drawImageAt (im, (int) (371 - 4.75f * 0.5f), y);
        }
    }

    // Section.
    {
        juce::Graphics::ScopedSaveState s (g);
        g.setOrigin (0, 213);
        const float half = 371.0f;
        // These helpers centre art on the given x. Titles sit at y 44 and labels at y 136, both
        // relative to the origin at 213.
        auto title = [&] (const char* name, float centre) { drawAt (g, name, centre - widthOf (name) * 0.5f, 44); };
        auto label = [&] (const char* name, float centre) { drawAt (g, name, centre - widthOf (name) * 0.5f, 136); };
        auto arrows = [&] (float centre) {
            drawAt (g, "big_white_arrow_left_svg", centre - 8 - 80, 102);
            drawAt (g, "big_white_arrow_right_svg", centre - 8 + 80, 102);
        };

        // Chop mode uses three columns centred near 123.5, 370.5 and 618.5, with an ellipse
        // filling the first column. The other modes use two columns at half * 0.5 = 185.5 and half
        // * 1.5 = 556.5.
        if (mode == 4)
        {
            title ("title_window_svg", 123.5f);
            title ("title_speed_svg", 370.5f);
            title ("title_pitch_svg", 618.5f);
            g.setColour (juce::Colour (0xff074c19));
            g.fillEllipse (23, 96, 201, 148);
            valueText (g, "-3.00", 371);
            valueText (g, "0.00", 618);
            arrows (371 + 0.5f);
            arrows (618);
            label ("speed_semitone_label_svg", 371);
            label ("pitch_semitone_label_svg", 618);
            slider (g, 266, 149, 0.75f, true);
            slider (g, 514, 149, 0.5f, false);
        }
        else
        {
            title (mode == 5 ? "title_stretch_svg" : "title_speed_svg", half * 0.5f);
            title ("title_pitch_svg", half * 1.5f);
            valueText (g, mode == 5 ? "0.75" : "-3.00", half * 0.5f);
            valueText (g, "2.00", half * 1.5f);
            arrows (half * 0.5f);
            arrows (half * 1.5f);
            label (mode == 5 ? "stretch_factor_label_svg" : "speed_semitone_label_svg", half * 0.5f);
            label ("pitch_semitone_label_svg", half * 1.5f);
            slider (g, 81, 149, mode == 5 ? 0.5f : 0.75f, true);
            slider (g, 452, 149, 0.58f, false);
        }

        g.setColour (juce::Colour (0xff878787));
        g.setFont (Fonts::make (Fonts::sofiaSansLight(), 11.0f, 0.06f));
        g.drawText ("0.42", juce::Rectangle<float> (522, 189, 200, 14), juce::Justification::centredRight);
    }

    // Info bar.
    {
        juce::Graphics::ScopedSaveState s (g);
        g.setOrigin (0, 417);
        g.setColour (juce::Colour (0xff1f1f1f));
        g.fillRect (0, 0, 742, 28);
        g.setColour (juce::Colour (0xffe6e6e8));
        g.setFont (Fonts::make (Fonts::fredoka(), 14.0f));
        g.drawText ("Visit quenlarch.example for more plug-ins.", juce::Rectangle<int> (96, -11, 550, 50), juce::Justification::centred);
        g.setColour (juce::Colour (0xff878787));
        g.setFont (Fonts::make (Fonts::sofiaSansLight(), 11.0f));
        g.drawText ("v3.0.2", juce::Rectangle<int> (17, 5, 30, 20), juce::Justification::centredLeft);
        drawAt (g, "small_logo_name_svg", 666, 7);
    }
}

// Deleting first matters because a JUCE FileOutputStream appends to an existing file. The full
// path is printed so the person running this can find the image.
void write (const juce::Image& image, const juce::String& name)
{
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    std::printf ("%s\n", file.getFullPathName().toRawUTF8());
}

void screens()
{
    // Produces six screens, modes 1, 4 and 5 at each scale. At 1.5 the image is round(1113) x
    // round(669) pixels.
    for (float scale : { 1.0f, 1.5f })
        for (int mode : { 1, 4, 5 })
        {
            juce::Image image (juce::Image::RGB, juce::roundToInt (742 * scale), juce::roundToInt (446 * scale), true);
            juce::Graphics g (image);
            // The scale transform lets mainScreen keep its 742 x 446 logical coordinates at every
            // scale.
            g.addTransform (juce::AffineTransform::scale (scale));
            mainScreen (g, mode);
            write (image, "preview-mode" + juce::String (mode) + "-x" + juce::String (scale) + ".png");
        }

    for (float scale : { 1.0f, 1.5f })
    {
        juce::Image image (juce::Image::RGB, juce::roundToInt (742 * scale), juce::roundToInt (446 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (juce::Colours::white);
        // The splash is written first, and the advertisement card is then painted onto the same
        // image. The second file therefore shows the card over the splash.
        drawAt (g, "splash_quill_bg_svg", -16, -5);
        write (image, "preview-splash-x" + juce::String (scale) + ".png");

        // The advertisement card over the splash.
        g.drawImage (png ("ad_background_png"), juce::Rectangle<float> (110, 1.5f, 522, 443));
        drawAt (g, "ad_new_icon_svg", 110 + 12, 1.5f + 12);
        // x 371 is the middle of the 742-wide screen.
        drawAt (g, "large_logo_name_svg", 371 - 67.5f, 1.5f + 30);
        write (image, "preview-ad-x" + juce::String (scale) + ".png");
    }
}

// Lays every listed drawable out at four times its size, left to right, wrapping rows at x 1390.
// Each sits on a tinted backing the size of its scaled bounds, with its name 2 units below. Each
// column advances at least 150 units, which leaves room for long names under small art.
void sheet()
{
    const char* names[] = {
        "title_speed_svg", "title_pitch_svg", "title_stretch_svg", "title_window_svg",
        "speed_semitone_label_svg", "pitch_semitone_label_svg", "stretch_factor_label_svg",
        "plugin_title_product_line_svg", "plugin_title_divider_svg", "plugin_title_product_name_svg",
        "plugin_title_product_name_bg_svg", "small_logo_name_svg", "small_logo_name_hover_svg",
        "large_logo_name_svg", "big_white_arrow_left_svg", "big_white_arrow_right_svg",
        "small_black_arrow_left_svg", "small_black_arrow_right_svg", "small_white_refresh_icon_svg",
        "small_white_target_icon_svg", "small_white_reverb_icon_svg", "small_white_forward_icon_svg",
        "small_white_spindown_icon_svg", "waveform_green_svg", "ad_new_icon_svg",
    };
    const float zoom = 4.0f;
    juce::Image image (juce::Image::RGB, 1400, 1000, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff202020));
    float x = 10, y = 10, rowH = 0;
    for (auto* name : names)
    {
        auto d = svg (name);
        // The bounds are multiplied by zoom so that layout and backing match the drawing, which
        // scales by zoom and then translates to (x, y).
        const auto bounds = d->getDrawableBounds() * zoom;
        // The layout wraps when the next piece would pass x 1390. y then moves down by the tallest
        // piece of the row plus 24, which leaves room for the names.
        if (x + bounds.getWidth() > 1390) { x = 10; y += rowH + 24; rowH = 0; }
        g.setColour (juce::Colour (0xff303a33));
        g.fillRect (x, y, bounds.getWidth(), bounds.getHeight());
        d->draw (g, 1.0f, juce::AffineTransform::scale (zoom).translated (x, y));
        g.setColour (juce::Colours::grey);
        // This sets a plain size-11 default font, not one built by Fonts.
        g.setFont (11.0f);
        g.drawText (name, juce::Rectangle<float> (x, y + bounds.getHeight() + 2, 300, 12), juce::Justification::left);
        // A 40-unit piece still advances x by 150 + 16 = 166.
        x += juce::jmax (bounds.getWidth(), 150.0f) + 16;
        rowH = juce::jmax (rowH, bounds.getHeight());
    }
    write (image, "preview-sheet.png");
}
} // namespace

// The GUI initialiser must exist before any drawing or image decoding. The shared Fonts object is
// held for the whole run, so one instance serves every screen.
int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::SharedResourcePointer<Fonts> fonts;
    screens();
    sheet();
    return 0;
}
