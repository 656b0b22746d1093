/*
 * Draws five pie wedges across the top half of an ellipse and turns clicks on them into chop
 * window lengths. resized builds the wedge paths, label positions and label texts for the current
 * size. paint colours each wedge as selected, hovered or idle from the processor's current length
 * id. A 16 ms timer repaints when that id changes elsewhere and keeps rewriting the hover text,
 * whose tempo can change while the pointer rests. A click submits a Model::Chop record through the
 * editor's undo system and carries over the current smoothing.
 */
#include "ChopWindowOvalSelector.h"

#include <cmath>

#include "ChopLength.h"
#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"
#include "UndoableStateCommand.h"

namespace
{
constexpr int timerIntervalMs = 16;
constexpr float labelRadiusFactor = 0.62f;
constexpr float labelVerticalRadius = 45.88f;
constexpr float labelFontHeight = 12.0f;
constexpr float dotSize = 12.0f;
constexpr float dotOutlineThickness = 1.5f;

// The table's row for a wedge's id, with the table's own fallback for unknown ids.
const ChopLength& lengthFor (int id)
{
    return ChopLength::forId (id);
}
} // namespace

ChopWindowOvalSelector::ChopWindowOvalSelector (PluginProcessorEditor& e)
    : editor (e),
      labelFont (Fonts::make (fonts->light(), labelFontHeight))
{
    setInterceptsMouseClicks (true, false);
    startTimer (timerIntervalMs);
}

ChopWindowOvalSelector::~ChopWindowOvalSelector()
{
    stopTimer();
}

// Wedge i spans startAngle + 36i° to startAngle + 36(i+1)°, measured clockwise from twelve o'clock
// as addPieSegment does, so the five wedges run from nine o'clock through the top to three
// o'clock. Each label sits at its wedge's middle angle on an inner ellipse around (w/2, 74). For a
// width of 201, wedge 2's middle angle is 0, which puts its label at (100.5, 74 − 45.88 = 28.12).
void ChopWindowOvalSelector::resized()
{
    const auto w = (float) getWidth();

    for (int i = 0; i < numSegments; ++i)
    {
        const float from = (float) i * segmentAngle + startAngle;
        const float to = (float) (i + 1) * segmentAngle + startAngle;

        auto& path = segmentPaths[(size_t) i];
        path.clear();
        path.addPieSegment (0.0f, 0.0f, w, ellipseHeight, from, to, 0.0f);

        const float mid = (from + to) * 0.5f;
        labelPositions[(size_t) i] = { std::sin (mid) * (w * 0.5f * labelRadiusFactor) + w * 0.5f,
                                       centreY - std::cos (mid) * labelVerticalRadius };
        labels[(size_t) i] = lengthFor (segmentIds[(size_t) i]).name;
    }
}

int ChopWindowOvalSelector::selectedSegment() const
{
    // Returns −1 when the stored id isn't one of segmentIds, and then no wedge is highlighted.
    const int id = editor.pluginProcessor.chopModel.chopLengthId.load();

    for (int i = 0; i < numSegments; ++i)
        if (segmentIds[(size_t) i] == id)
            return i;

    return -1;
}

void ChopWindowOvalSelector::paint (juce::Graphics& g)
{
    const int selected = selectedSegment();
    const auto w = (float) getWidth();

    if (! g.getClipBounds().isEmpty())
    {
        for (int i = 0; i < numSegments; ++i)
        {
            const auto& path = segmentPaths[(size_t) i];

            if (path.isEmpty())
                continue;

            // The selected colour takes precedence over the hover colour.
            g.setColour (i == selected ? selectedColour : i == hoveredSegment ? hoverColour : idleColour);
            g.fillPath (path);
        }
    }

    g.setColour (outlineColour);

    for (const auto& path : segmentPaths)
        g.strokePath (path, juce::PathStrokeType (1.0f));

    g.setFont (labelFont);
    g.setColour (labelColour);

    for (int i = 0; i < numSegments; ++i)
    {
        const auto& label = labels[(size_t) i];
        const auto centre = labelPositions[(size_t) i];
        // The label box is the text width rounded up plus 8 px, and 16 px tall, centred on the
        // label position.
        const float t = (float) (int) std::ceil (labelFont.getStringWidthFloat (label)) + 8.0f;
        g.drawText (label, juce::Rectangle<float> (centre.x - t * 0.5f, centre.y - 8.0f, t, 16.0f),
                    juce::Justification::centred, false);
    }

    // The dot marks the ellipse centre at (w/2, 74), where all the wedges meet.
    const juce::Rectangle<float> dot (w * 0.5f - dotSize * 0.5f, centreY - dotSize * 0.5f, dotSize, dotSize);
    g.setColour (labelColour);
    g.fillEllipse (dot);
    g.setColour (dotOutlineColour);
    g.drawEllipse (dot, dotOutlineThickness);
}

int ChopWindowOvalSelector::segmentAt (juce::Point<float> p) const
{
    const float halfWidth = (float) getWidth() * 0.5f;
    // Divides by the radii, half the width and 74, so the ellipse becomes a unit circle. A point
    // below the centre line or outside that circle has no wedge.
    const float dy = p.y - centreY;

    if (dy > 0.0f || halfWidth <= 0.0f)
        return -1;

    const float dx = p.x - halfWidth;
    const float ry = dy / centreY;
    const float rx = dx / halfWidth;

    if (ry * ry + rx * rx > 1.0f)
        return -1;

    // The angle in the ellipse's own parameter, the one the wedges are drawn with.
    const float angle = std::atan2 (rx, -ry);
    // Example for width 201, point (100.5, 10): rx = 0 and ry ≈ −0.865, so angle = 0 and (0 +
    // π/2)/(π/5) = 2.5, which is wedge 2. At the right end of the centre line the angle is π/2,
    // giving 5, which the clamp turns into 4.
    const int index = (int) std::floor ((angle - startAngle) / segmentAngle);
    return juce::jlimit (0, numSegments - 1, index);
}

void ChopWindowOvalSelector::mouseMove (const juce::MouseEvent& e)
{
    const int i = segmentAt (e.position);

    // Repaints only when the hovered wedge changes, not on every move.
    if (i != hoveredSegment)
    {
        hoveredSegment = i;
        repaint();
    }

    // The hand cursor appears only on a wedge that isn't already selected, since clicking the
    // selected one does nothing.
    setMouseCursor (i < 0 || i == selectedSegment() ? juce::MouseCursor::NormalCursor
                                                    : juce::MouseCursor::PointingHandCursor);

    if (i < 0)
        editor.clearInfobarMessage();
    else
        showHoverText();
}

void ChopWindowOvalSelector::mouseExit (const juce::MouseEvent&)
{
    if (hoveredSegment != -1)
    {
        hoveredSegment = -1;
        repaint();
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
    editor.clearInfobarMessage();
}

void ChopWindowOvalSelector::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    const int index = segmentAt (e.position);

    if (index < 0)
        return;

    auto& processor = editor.pluginProcessor;
    // The id is taken from the table row rather than straight from segmentIds.
    const int id = lengthFor (segmentIds[(size_t) index]).id;

    // Clicking the current length returns early, so no undo entry is recorded for a no-op.
    if (id == processor.chopModel.chopLengthId.load())
        return;

    Model::Chop record;
    record.chopLengthId = id;
    record.chopSmoothMs = processor.chopModel.chopSmoothMs.load();
    editor.performUndoableAction (UndoableStateCommand::makeChopAction (processor, record),
                                  UndoableStateCommand::TransactionName::chopLengthChange);
}

void ChopWindowOvalSelector::timerCallback()
{
    const int id = editor.pluginProcessor.chopModel.chopLengthId.load();

    if (id != shownChopLengthId)
    {
        shownChopLengthId = id;
        repaint();
    }

    // Rewritten on every tick while hovering, so the quoted tempo stays current.
    if (hoveredSegment >= 0)
        showHoverText();
}

void ChopWindowOvalSelector::showHoverText()
{
    if (hoveredSegment < 0)
        return;

    const auto& processor = editor.pluginProcessor;
    // Quotes the host's tempo when the processor reports one, and otherwise the model's original
    // tempo, to two decimals.
    const bool fromHost = processor.hasHostBpm.load();
    const double tempo = fromHost ? processor.hostBpm.load()
                                  : (double) processor.originalTempoModel.originalTempo.load();

    editor.setInfobarMessage ("Set Chop window to " + labels[(size_t) hoveredSegment] + ". Derived from "
                              + (fromHost ? "DAW tempo" : "original set tempo") + " "
                              + juce::String (tempo, 2) + " BPM.");
}
