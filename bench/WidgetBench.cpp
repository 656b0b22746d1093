// Cost of the widgets' steady work: one slider drag step (value change and repaint with the
// glow drawn from its cache) and one level-view frame with new levels, at scale 1.0 and 1.5.
#include <benchmark/benchmark.h>

#include "LevelHistory.h"
#include "WaveformComponent.h"
#include "editor/widgets/QuillSlider.h"
#include "editor/widgets/SpeedSliderCLAF.h"

namespace
{
float scaleOf (const benchmark::State& state)
{
    return (float) state.range (0) / 100.0f;
}

// An image the size of the component at the scale, painted through a scaled context.
struct ScaledCanvas
{
    ScaledCanvas (juce::Component& c, float scale)
        : image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale),
                 juce::roundToInt ((float) c.getHeight() * scale), true),
          scale (scale)
    {
    }

    void paint (juce::Component& c)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, false);
    }

    juce::Image image;
    float scale;
};


// A speed slider as the sections set it up.
struct SpeedSliderRig
{
    SpeedSliderRig()
    {
        slider.setRange (-12.0, 0.0, 0.01);
        slider.setDoubleClickReturnValue (true, 0.0);
        slider.setSize (209, 40);
        slider.setLookAndFeel (lookAndFeel.get());
    }

    ~SpeedSliderRig() { slider.setLookAndFeel (nullptr); }

    std::unique_ptr<SpeedSliderCLAF> lookAndFeel = createSpeedSliderLookAndFeel();
    QuillSlider slider;
};
} // namespace

static void BM_SliderDragStep (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    SpeedSliderRig rig;
    auto& slider = rig.slider;
    int changes = 0;
    slider.onValueChange = [&] { ++changes; };

    ScaledCanvas canvas (slider, scaleOf (state));
    slider.setValue (-6.0);
    canvas.paint (slider);   // fills the glow cache once

    double value = -6.0;

    for (auto _ : state)
    {
        value = value <= -9.0 ? -3.0 : value - 0.01;
        slider.setValue (value, juce::sendNotificationSync);
        canvas.paint (slider);
        benchmark::DoNotOptimize (canvas.image.getPixelAt (0, 0));
    }

    state.counters["changes"] = (double) changes;
}
BENCHMARK (BM_SliderDragStep)->Arg (100)->Arg (150)->Unit (benchmark::kMicrosecond);

// The same repaint when the glow images must be built again (first paint, resize, new scale).
static void BM_SliderRepaintWithGlowRebuild (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    SpeedSliderRig rig;
    ScaledCanvas canvas (rig.slider, scaleOf (state));
    rig.slider.setValue (-6.0);

    for (auto _ : state)
    {
        for (auto& cache : rig.lookAndFeel->glowCaches)
            clearGlowImageCache (cache);

        canvas.paint (rig.slider);
        benchmark::DoNotOptimize (canvas.image.getPixelAt (0, 0));
    }
}
BENCHMARK (BM_SliderRepaintWithGlowRebuild)->Arg (100)->Arg (150)->Unit (benchmark::kMicrosecond);

// One 16 ms tick of the level view while audio plays: the audio side publishes a new level,
// the view drains it, finds the bars changed and repaints the whole view.
static void BM_LevelViewFrame (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    LevelHistory history (742);
    WaveformComponent view (history);
    view.setBounds (WaveformComponent::designBounds);
    ScaledCanvas canvas (view, scaleOf (state));

    juce::AudioBuffer<float> loud (2, 512), quiet (2, 512);
    loud.clear();
    quiet.clear();

    for (int ch = 0; ch < 2; ++ch)
    {
        juce::FloatVectorOperations::fill (loud.getWritePointer (ch), 0.6f, 512);
        juce::FloatVectorOperations::fill (quiet.getWritePointer (ch), 0.1f, 512);
    }

    int frame = 0;
    juce::uint64 lastSignature = 0;
    int repaints = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto& block = (++frame % 3) == 0 ? loud : quiet;

        for (int i = 0; i < 5; ++i)
            history.push (block);

        state.ResumeTiming();

        view.pollLevels();

        if (view.getSignature() != lastSignature)
        {
            lastSignature = view.getSignature();
            ++repaints;
            canvas.paint (view);
        }

        benchmark::DoNotOptimize (canvas.image.getPixelAt (0, 0));
    }

    state.counters["repaints"] = benchmark::Counter ((double) repaints / (double) frame);
}
BENCHMARK (BM_LevelViewFrame)->Arg (100)->Arg (150)->Unit (benchmark::kMicrosecond);
