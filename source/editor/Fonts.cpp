/*
 * Builds the four embedded typefaces once per shared Fonts instance. The static accessors borrow
 * that instance through SharedResourcePointer. make wraps a typeface into a font with a set height
 * and kerning.
 */
#include "Fonts.h"

#include <BinaryData.h>

// Each typeface is made from font data compiled into the binary.
Fonts::Fonts()
    : lightTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::SofiaSansLight_ttf,
                                                              (size_t) BinaryData::SofiaSansLight_ttfSize)),
      regularTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::SofiaSansRegular_ttf,
                                                                (size_t) BinaryData::SofiaSansRegular_ttfSize)),
      boldTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::SofiaSansBold_ttf,
                                                             (size_t) BinaryData::SofiaSansBold_ttfSize)),
      fredokaTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::Fredoka_ttf,
                                                                (size_t) BinaryData::Fredoka_ttfSize))
{
}

// Each call takes a temporary SharedResourcePointer. If nothing else holds one, the whole set is
// built and then freed when the call returns, and the returned Ptr keeps only its own typeface
// alive.
juce::Typeface::Ptr Fonts::sofiaSansLight() { return juce::SharedResourcePointer<Fonts>()->light(); }
juce::Typeface::Ptr Fonts::sofiaSansRegular() { return juce::SharedResourcePointer<Fonts>()->regular(); }
juce::Typeface::Ptr Fonts::sofiaSansBold() { return juce::SharedResourcePointer<Fonts>()->bold(); }
juce::Typeface::Ptr Fonts::fredoka() { return juce::SharedResourcePointer<Fonts>()->fredokaLight(); }

juce::Font Fonts::make (const juce::Typeface::Ptr& typeface, float height, float extraKerning)
{
    // make (bold, 14.0f, 0.05f) gives a 14-unit font that adds 0.05 of its height between
    // characters.
    juce::Font font (typeface);
    return font.withHeight (height).withExtraKerningFactor (extraKerning);
}
