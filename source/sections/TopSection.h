/*
 * Declares the top strip component and the private helpers its source uses to build, draw and
 * drive it. Buttons come from makeIconButton and makePill, which take pointers to TopSection
 * member functions for the click action and the hover text, so each button's behaviour is one of
 * the private action and text methods below. The cached fields and the three readout texts hold
 * the state that applyCachedLook and the draw methods work from. Each text-area getter lets a
 * caller find where an old or a new text lies, so it can repaint just that area.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "Fonts.h"
#include "editor/widgets/QuillDrawableButton.h"
#include "editor/widgets/SvgButton.h"

// The section keeps a reference to the editor, so the editor must outlive it; a forward
// declaration is enough because this header uses the editor only by reference.
class PluginProcessorEditor;

// Top strip of the main screen: the title art, five effect pills, the working key with its
// arrows, the resulting key and tempo (with hotspots that round them), and the tempo refresh
// and target buttons. A 16 ms timer polls the processor, updates the pills and the refresh
// button and repaints only what changed; painting only draws.
class TopSection : public juce::Component,
                   private juce::Timer
{
public:
    explicit TopSection (PluginProcessorEditor& editor);
    ~TopSection() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The section's size in design pixels: 742 by 39 at the origin, the same 742 width as
    // TwoColumnSection's design bounds.
    static inline const juce::Rectangle<int> designBounds { 0, 0, 742, 39 };

    static constexpr float keyColumnWidth = 80.0f;
    static constexpr float resultingKeyColumnWidth = 56.0f;
    static constexpr float tempoColumnWidth = 70.0f;
    static constexpr float iconColumnWidth = 15.0f;
    // Equals five pill widths (5 × 46 = 230), matching the five effect pills declared below.
    static constexpr float stripWidth = 230.0f;
    static constexpr float pillWidth = 46.0f;
    static constexpr float pillHeight = 28.0f;

    static inline const juce::Colour stripColour { 0xff115780 };
    // The same grey as ValueColumn::arrowHoverColour.
    static inline const juce::Colour iconHoverColour { 0xffc9c9ca };

    // Left edge of the readout columns and of the pill box for a section width.
    static float getReadoutLeft (float width);
    // Static and dependent only on the width passed, so positions can be computed without an
    // instance or before layout.
    static float getStripLeft (float width);

    // The readout texts as last taken by the timer, and the areas they repaint.
    const juce::String& getWorkingKeyText() const noexcept { return workingKeyText; }
    const juce::String& getResultingKeyText() const noexcept { return resultingKeyText; }
    const juce::String& getTempoText() const noexcept { return tempoText; }

    // Each takes the text as a parameter rather than reading the stored one, so the area of a text
    // that is about to replace the current one can be measured before it is stored.
    juce::Rectangle<int> getWorkingKeyTextArea (const juce::String& text) const;
    juce::Rectangle<int> getResultingKeyTextArea (const juce::String& text) const;
    juce::Rectangle<int> getTempoTextArea (const juce::String& text) const;

    juce::String getForwardHoverText() const;

private:
    void timerCallback() override;

    void loadDrawables();
    void loadFonts();
    void createWorkingKeyButtons();
    void createRefreshTempoIconButton();
    void createTargetTempoIconButton();
    void createTopMiddleButtons();
    void createFixingButtons();

    // The main image is taken by reference and the hover image by pointer; action and hoverText
    // are member-function pointers called on this section, so the button's click and help text run
    // TopSection methods.
    std::unique_ptr<SvgButton> makeIconButton (const juce::String& componentId, const juce::String& name,
                                               const juce::Drawable& image, const juce::Drawable* hover, float y,
                                               void (TopSection::*action)(), juce::String (TopSection::*hoverText)() const);
    std::unique_ptr<QuillDrawableButton> makePill (const juce::String& componentId, const juce::String& name,
                                                   const juce::String& label, const juce::String& caption,
                                                   std::unique_ptr<juce::Drawable> icon, float iconY,
                                                   void (TopSection::*action)(), juce::String (TopSection::*hoverText)() const);
    // A template so one way of wiring hover help serves both the SvgButton icons and the
    // QuillDrawableButton pills.
    template <typename ButtonType>
    void installHover (ButtonType& button, juce::String (TopSection::*hoverText)() const);

    float measureKeyText (const juce::String& text) const;
    // Builds an area from a measured width and a centre x rather than from text, so all three
    // readouts share one rule for their repaint areas.
    juce::Rectangle<int> getTextArea (float textWidth, float centre, float minimumWidth) const;

    void drawKeyColumn (juce::Graphics& g, const juce::String& keyText, const juce::String& label,
                        float x, float y, float w, float h) const;
    void drawColumnLabel (juce::Graphics& g, const juce::String& label, float x, float y, float w, float h) const;
    void drawWorkingKey (juce::Graphics& g, float x, float y, float w, float h) const;
    void drawResultingKey (juce::Graphics& g, float x, float y, float w, float h) const;
    void drawResultingTempo (juce::Graphics& g, float x, float y, float w, float h) const;
    void drawMiddleStrip (juce::Graphics& g) const;

    // Pills and refresh button from the cached values.
    void applyCachedLook();

    // Click actions.
    void workingKeyDown();
    void workingKeyUp();
    void changeWorkingKey (int step);
    void refreshTempo();
    void requestTargetTempo();
    void cycleReverb();
    void toggleHalftime();
    void toggleSpindown();
    void toggleRpm33();
    void requestForward();
    void fixKey();
    void fixTempo();

    // Hover texts.
    juce::String workingKeyDownText() const;
    juce::String workingKeyUpText() const;
    juce::String refreshTempoText() const;
    juce::String targetTempoText() const;
    juce::String reverbText() const;
    juce::String halftimeText() const;
    juce::String spindownText() const;
    juce::String rpm33Text() const;
    juce::String keyFixerText() const;
    juce::String tempoFixerText() const;

    float speed() const;
    float pitch() const;
    float stretch() const;
    int playbackMode() const;
    juce::String currentTempoText() const;

    PluginProcessorEditor& editor;
    // SharedResourcePointer makes every holder share one Fonts instance, created with the first
    // holder and deleted with the last.
    juce::SharedResourcePointer<Fonts> fonts;
    juce::Font regularFont, lightFont;

    std::unique_ptr<juce::Drawable> titleDivider, titleProductLine, titleProductName, titleProductNameBackdrop;
    std::unique_ptr<juce::Drawable> arrowLeft, arrowRight, arrowLeftHover, arrowRightHover;
    std::unique_ptr<juce::Drawable> refreshIcon, refreshIconHover;
    std::unique_ptr<juce::Drawable> targetIcon, targetIconHover;
    std::unique_ptr<juce::Drawable> reverbIcon, forwardIcon, spindownIcon;
    std::unique_ptr<juce::DrawableRectangle> keyHotspotImage, tempoHotspotImage;

    std::unique_ptr<SvgButton> workingKeyDownButton, workingKeyUpButton, refreshTempoButton, targetTempoButton;
    std::unique_ptr<QuillDrawableButton> reverbButton, halftimeButton, spindownButton, rpm33Button, forwardButton;
    std::unique_ptr<SvgButton> keyFixerHotspot, tempoFixerHotspot;

    // These initial values stand until the model is first read.
    bool cachedSpinning = false;
    bool cachedForwardSpinning = false;
    bool cachedUseReverb = false;
    int cachedReverbType = 1;
    float cachedOriginalTempo = 0.0f;
    bool cachedHostTempoDiffers = false;
    bool cachedLive = false;
    bool cachedPresetDirty = false;
    int cachedPlaybackMode = -1;
    juce::String cachedPresetName { "Unknown Preset" };

    // Each text pairs with the area at the same position on the next line, so a change can repaint
    // the old and the new place together.
    juce::String workingKeyText, resultingKeyText, tempoText;
    juce::Rectangle<int> workingKeyArea, resultingKeyArea, tempoArea;

    // Copying is disabled, which the reference and unique_ptr members would prevent anyway; JUCE's
    // leak detector counts live instances in debug builds.
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopSection)
};
