#pragma once

#include <juce_graphics/juce_graphics.h>

// The embedded typefaces, made once and shared by everything that holds a
// juce::SharedResourcePointer<Fonts>. The static accessors reuse that shared set; keep a
// SharedResourcePointer<Fonts> member where fonts are used often so the set stays alive.
class Fonts
{
public:
    Fonts();

    juce::Typeface::Ptr light() const noexcept { return lightTypeface; }
    juce::Typeface::Ptr regular() const noexcept { return regularTypeface; }
    juce::Typeface::Ptr bold() const noexcept { return boldTypeface; }
    juce::Typeface::Ptr fredokaLight() const noexcept { return fredokaTypeface; }

    static juce::Typeface::Ptr sofiaSansLight();
    static juce::Typeface::Ptr sofiaSansRegular();
    static juce::Typeface::Ptr sofiaSansBold();
    static juce::Typeface::Ptr fredoka();

    // A font of the given typeface at a height, with an optional extra kerning factor.
    static juce::Font make (const juce::Typeface::Ptr& typeface, float height, float extraKerning = 0.0f);

private:
    juce::Typeface::Ptr lightTypeface, regularTypeface, boldTypeface, fredokaTypeface;

    JUCE_DECLARE_NON_COPYABLE (Fonts)
};
