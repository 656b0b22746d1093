#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"
#include "TestEnvironment.h"
#include "TestPlayHead.h"

// A processor with a settable play head and an editor, driven in-process on the test's message
// thread. Each test starts from an empty settings file and data folder inside the temporary
// home folder; screenshots go to a temporary folder.
class GuiTestFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The editor, made off the desktop. Closing it first if one is open.
    PluginProcessorEditor& openEditor();
    void closeEditor();

    // Puts the editor on the desktop (a real window on the X server) and makes it visible.
    void showEditorOnDesktop();

    // What the processor's start-up timer does, without waiting for it.
    void finishStartup();

    // Runs the message loop. pump() for a fixed time (never to wait for something to happen);
    // tick() until every 16 ms timer has fired `rounds` times and every message posted before
    // has been delivered, however late a loaded machine runs them (a failure after 10 s);
    // pumpUntil() until the condition holds (false when the time ran out first).
    static void pump (int milliseconds);
    static void tick (int rounds = 1);
    static bool pumpUntil (const std::function<bool()>& condition,
                           int timeoutMilliseconds = testenv::deadlineMilliseconds);

    // Host transport: playing or stopped at a tempo; blocks of a sine through processBlock.
    void setPlaying (bool playing, double bpm = 120.0);
    void processBlocks (int count, float amplitude = 0.5f);

    // Finding children.
    static juce::Component* findById (juce::Component& root, const juce::String& componentId);
    juce::Component* findInEditor (const juce::String& componentId);

    template <typename ComponentType>
    static ComponentType* findChild (juce::Component& root)
    {
        if (auto* match = dynamic_cast<ComponentType*> (&root))
            return match;

        for (auto* child : root.getChildren())
            if (auto* match = findChild<ComponentType> (*child))
                return match;

        return nullptr;
    }

    // Synthetic mouse events, delivered straight to the component's handlers. Positions are
    // local to the component; the default is its centre.
    static juce::MouseEvent makeMouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                                            juce::Point<float> downPosition, int clicks, bool dragged);
    static juce::Point<float> centreOf (juce::Component& target);

    void mouseEnter (juce::Component& target);
    void mouseExit (juce::Component& target);
    void mouseMove (juce::Component& target, juce::Point<float> position);
    void mouseDown (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void mouseDrag (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void mouseUp (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void click (juce::Component& target, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void doubleClick (juce::Component& target);

    // A key press as the focused component would receive it: its key listeners first, then
    // its own keyPressed. True when someone consumed it.
    static bool pressKey (juce::Component& target, const juce::KeyPress& key);

    // Plain value of a host parameter.
    static float plainValue (const ParameterHandle& handle);
    static void setPlainValue (const ParameterHandle& handle, float value);

    juce::File temporaryFolder;
    std::unique_ptr<PluginProcessor> processor;
    TestPlayHead playHead;
    std::unique_ptr<PluginProcessorEditor> editor;

private:
    juce::Point<float> downPosition;
    juce::Time downTime;
    juce::int64 hostPosition = 0;
    juce::AudioBuffer<float> buffer;
};

// Counts the change gestures and value changes of one host parameter.
struct GestureCounter : public juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0;
    int ends = 0;
    int changes = 0;
};
