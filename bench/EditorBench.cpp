// Editor cost at both scales: opening it (construction to its first painted frame), one steady
// frame while audio plays at speed -12 (every due timer's work plus the window's repaint of what
// changed), and a repaint of the whole editor for comparison. Needs a display (e.g. xvfb-run).
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "BenchPlayHead.h"
#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"
#include "ScalingManager.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include <X11/Xlib.h>

namespace
{
// The editor writes its settings and default presets under the home folder; keep those out of
// the user's own.
void useTemporaryHome()
{
    static const juce::TemporaryFile home;
    home.getFile().createDirectory();
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
}

int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

// Without a window manager some window properties JUCE sets do not exist yet; the server's
// complaint about them is harmless.
void tolerateMissingWindowManager()
{
    XSetErrorHandler (ignoreXErrors);
}

void storeScale (benchmark::State& state)
{
    ScalingManager().setScale (state.range (0) == 15 ? 1.5f : 1.0f);
}

void process (PluginProcessor& processor, BenchPlayHead& head, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, 0.5f * (float) std::sin (0.05 * (double) (head.position + i)));

    processor.processBlock (buffer, midi);
    head.position += buffer.getNumSamples();
}

void BM_EditorOpen (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    useTemporaryHome();
    storeScale (state);
    PluginProcessor processor;

    for (auto _ : state)
    {
        auto editor = std::make_unique<PluginProcessorEditor> (processor);
        auto frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (frame.getPixelData());

        state.PauseTiming();
        state.counters["width"] = (double) editor->getWidth();
        editor.reset();
        state.ResumeTiming();
    }
}

// An editor on the desktop showing its main screen while audio plays; each iteration is one frame.
struct PlayingEditor
{
    explicit PlayingEditor (benchmark::State& state)
    {
        useTemporaryHome();
        tolerateMissingWindowManager();
        storeScale (state);

        processor.setPlayHead (&head);
        processor.setRateAndBufferSizeDetails (44100.0, 512);
        processor.prepareToPlay (44100.0, 512);
        processor.initialTempoPending.store (false);
        processor.speedHandle.parameter->setValueNotifyingHost (0.0f);

        editor = std::make_unique<PluginProcessorEditor> (processor);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);

        // Let the interface switch to the main screen and every view settle.
        for (int i = 0; i < 20; ++i)
        {
            process (processor, head, buffer);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
    }

    ~PlayingEditor()
    {
        editor->removeFromDesktop();
        editor.reset();
        processor.setPlayHead (nullptr);
    }

    // Audio and wall time for one frame, outside the measurement.
    void advance (benchmark::State& state)
    {
        state.PauseTiming();
        process (processor, head, buffer);
        std::this_thread::sleep_for (std::chrono::milliseconds (17));
        state.ResumeTiming();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    PluginProcessor processor;
    BenchPlayHead head;
    juce::AudioBuffer<float> buffer { 2, 512 };
    std::unique_ptr<PluginProcessorEditor> editor;
};

void BM_EditorSteadyFrame (benchmark::State& state)
{
    PlayingEditor playing (state);

    for (auto _ : state)
    {
        playing.advance (state);
        juce::Timer::callPendingTimersSynchronously();

        if (auto* peer = playing.editor->getPeer())
            peer->performAnyPendingRepaintsNow();
    }
}

void BM_EditorFullRepaint (benchmark::State& state)
{
    PlayingEditor playing (state);
    juce::Image frame (juce::Image::ARGB, playing.editor->getWidth(), playing.editor->getHeight(), true);

    for (auto _ : state)
    {
        playing.advance (state);
        juce::Timer::callPendingTimersSynchronously();
        juce::Graphics g (frame);
        playing.editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (frame.getPixelData());
    }
}

// The two halves of a screenshot at scale 1.0: rendering the editor at four times its size, and
// encoding that image as PNG.
void BM_ScreenshotRender (benchmark::State& state)
{
    PlayingEditor playing (state);

    for (auto _ : state)
    {
        auto image = playing.editor->createComponentSnapshot (playing.editor->getLocalBounds(), true, 4.0f);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

void BM_ScreenshotEncode (benchmark::State& state)
{
    PlayingEditor playing (state);
    const auto image = playing.editor->createComponentSnapshot (playing.editor->getLocalBounds(), true, 4.0f);

    for (auto _ : state)
    {
        juce::MemoryOutputStream stream;
        juce::PNGImageFormat().writeImageToStream (image, stream);
        benchmark::DoNotOptimize (stream.getData());
    }
}
} // namespace

// Argument: 10 for scale 1.0, 15 for scale 1.5.
BENCHMARK (BM_EditorOpen)->Arg (10)->Arg (15)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_EditorSteadyFrame)->Arg (10)->Arg (15)->Unit (benchmark::kMicrosecond)->Iterations (200);
BENCHMARK (BM_EditorFullRepaint)->Arg (10)->Arg (15)->Unit (benchmark::kMicrosecond)->Iterations (200);
BENCHMARK (BM_ScreenshotRender)->Arg (10)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_ScreenshotEncode)->Arg (10)->Unit (benchmark::kMillisecond)->Iterations (5);
