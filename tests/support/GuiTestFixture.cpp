/*
 * Drives a PluginProcessor and its editor from a test without a host. SetUp clears the settings
 * file and data folder found under the temporary home, makes a scratch folder, and prepares a
 * processor wired to a TestPlayHead; TearDown undoes this, editor first. setPlaying sets the play
 * head's transport, and processBlocks advances it by feeding a sine keyed to the shared
 * hostPosition. The mouse and key helpers build synthetic events and call the component's handlers
 * directly. The message loop runs only when pump, tick or pumpUntil is called.
 */
#include "GuiTestFixture.h"

#include "PresetManager.h"
#include "SettingsManager.h"
#include "TestEnvironment.h"

#include <cmath>

void GuiTestFixture::SetUp()
{
    // Everything below lives inside the temporary home folder the test main made.
    const auto home = testenv::homeFolder();
    ASSERT_TRUE (home.isDirectory());

    const auto settings = SettingsManager::getSettingsFile();

    // Deletes only when the settings file lies inside the temporary home, so a path resolved
    // anywhere else is left alone; the same check guards the data folder below.
    if (settings.isAChildOf (home))
        settings.deleteFile();

    const auto data = getDataFolder();

    if (data.isAChildOf (home))
        data.deleteRecursively();

    // If gui-test already exists, a sibling name that does not yet exist is picked, so the test
    // never writes into a folder left by another test.
    temporaryFolder = home.getChildFile ("gui-test").getNonexistentSibling (false);
    temporaryFolder.createDirectory();

    // Prepared at 44100 Hz with 512-sample blocks, the block size processBlocks uses; the
    // transport then starts stopped at 120 bpm.
    processor = std::make_unique<PluginProcessor>();
    processor->setPlayHead (&playHead);
    processor->setRateAndBufferSizeDetails (44100.0, 512);
    processor->prepareToPlay (44100.0, 512);
    setPlaying (false);
}

void GuiTestFixture::TearDown()
{
    // The editor was built on *processor, so it has to be gone before processor.reset() below.
    closeEditor();

    if (processor != nullptr)
        processor->setPlayHead (nullptr);

    processor.reset();
    temporaryFolder.deleteRecursively();
}

PluginProcessorEditor& GuiTestFixture::openEditor()
{
    // Any earlier editor is taken off the desktop and destroyed before the new one is built on the
    // same processor.
    closeEditor();
    editor = std::make_unique<PluginProcessorEditor> (*processor);
    editor->screenshotFolderOverride = temporaryFolder;
    return *editor;
}

void GuiTestFixture::closeEditor()
{
    if (editor == nullptr)
        return;

    // Taken off the desktop before destruction so its window is removed first.
    if (editor->isOnDesktop())
        editor->removeFromDesktop();

    editor.reset();
}

void GuiTestFixture::showEditorOnDesktop()
{
    // Needs openEditor() first; the 50 ms pump lets the new window handle its first messages.
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    pump (50);
}

void GuiTestFixture::finishStartup()
{
    processor->initialTempoPending.store (false);
}

void GuiTestFixture::pump (int milliseconds)
{
    testenv::pumpMessages (milliseconds);
}

void GuiTestFixture::tick (int rounds)
{
   #if JUCE_WINDOWS
    // Under Wine the timers now and then stall for more than 10 s (seen after a modal dialog
    // closed, also on an idle machine): wait for them a while and let the checks that follow
    // decide.
    testenv::waitForTimers (rounds, PluginProcessorEditor::timerIntervalMs, 2000);
   #else
    EXPECT_TRUE (testenv::waitForTimers (rounds, PluginProcessorEditor::timerIntervalMs))
        << "the message loop's timers did not run";
   #endif
}

bool GuiTestFixture::pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    return testenv::pumpUntil (condition, timeoutMilliseconds, 10);
}

//==============================================================================
void GuiTestFixture::setPlaying (bool playing, double bpm)
{
    // Rebuilt at the current hostPosition, so changing tempo or transport keeps the place
    // processBlocks has reached.
    playHead.info = TestPlayHead::playingAt (hostPosition, bpm);
    playHead.info.setIsPlaying (playing);
}

void GuiTestFixture::processBlocks (int count, float amplitude)
{
    constexpr int blockSize = 512;
    buffer.setSize (2, blockSize, false, false, true);
    juce::MidiBuffer midi;

    // Each sample is sin(0.03 × absolute position), so consecutive blocks join without a jump; at
    // 0.03 rad per sample one cycle lasts about 209 samples.
    for (int block = 0; block < count; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, amplitude * (float) std::sin (0.03 * (double) (hostPosition + i)));

        playHead.info.setTimeInSamples (hostPosition);
        processor->processBlock (buffer, midi);

        // Only a playing transport moves forward: while stopped, every block repeats the same
        // samples at the same time position.
        if (playHead.info.getIsPlaying())
            hostPosition += blockSize;
    }
}

//==============================================================================
juce::Component* GuiTestFixture::findById (juce::Component& root, const juce::String& componentId)
{
    // Depth-first with the root checked first, returning the first match in child order; nullptr
    // when no component in the tree has that ID.
    if (root.getComponentID() == componentId)
        return &root;

    for (auto* child : root.getChildren())
        if (auto* match = findById (*child, componentId))
            return match;

    return nullptr;
}

juce::Component* GuiTestFixture::findInEditor (const juce::String& componentId)
{
    return editor != nullptr ? findById (*editor, componentId) : nullptr;
}

juce::MouseEvent GuiTestFixture::makeMouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                                                 juce::Point<float> downPos, int clicks, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    // The target is both the event and the originating component, and the event time and
    // mouse-down time are the same instant.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, downPos, now, clicks, dragged);
}

juce::Point<float> GuiTestFixture::centreOf (juce::Component& target)
{
    return target.getLocalBounds().toFloat().getCentre();
}

void GuiTestFixture::mouseEnter (juce::Component& target)
{
    const auto p = centreOf (target);
    target.mouseEnter (makeMouseEvent (target, p, {}, p, 0, false));
}

void GuiTestFixture::mouseExit (juce::Component& target)
{
    const auto p = centreOf (target);
    target.mouseExit (makeMouseEvent (target, p, {}, p, 0, false));
}

void GuiTestFixture::mouseMove (juce::Component& target, juce::Point<float> position)
{
    target.mouseMove (makeMouseEvent (target, position, {}, position, 0, false));
}

void GuiTestFixture::mouseDown (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    downPosition = position;
    downTime = juce::Time::getCurrentTime();
    target.mouseDown (makeMouseEvent (target, position, mods, position, 1, false));
}

void GuiTestFixture::mouseDrag (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    target.mouseDrag (makeMouseEvent (target, position, mods, downPosition, 1, true));
}

void GuiTestFixture::mouseUp (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    // A release more than 2 px from the press counts as a drag: down at (10, 10) and up at (13,
    // 10) are 3 px apart, so dragged is true. Buttons are stripped from the modifiers, as on a
    // real release.
    const bool dragged = position.getDistanceFrom (downPosition) > 2.0f;
    target.mouseUp (makeMouseEvent (target, position, mods.withoutMouseButtons(), downPosition, 1, dragged));
}

void GuiTestFixture::click (juce::Component& target, juce::ModifierKeys mods)
{
    const auto p = centreOf (target);
    mouseDown (target, p, mods);
    mouseUp (target, p, mods);
}

// Only mouseDoubleClick is called, with a click count of 2; unlike click(), no down or up event
// precedes it.
void GuiTestFixture::doubleClick (juce::Component& target)
{
    const auto p = centreOf (target);
    const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    target.mouseDoubleClick (makeMouseEvent (target, p, mods, p, 2, false));
}

bool GuiTestFixture::pressKey (juce::Component& target, const juce::KeyPress& key)
{
    // Only the target itself is asked as a KeyListener, if it is one; when that does not consume
    // the key, its own keyPressed decides.
    if (auto* listener = dynamic_cast<juce::KeyListener*> (&target))
        if (listener->keyPressed (key, &target))
            return true;

    return target.keyPressed (key);
}

//==============================================================================
float GuiTestFixture::plainValue (const ParameterHandle& handle)
{
    // getValue is normalised to 0..1, and the parameter's range converts it to the plain value;
    // setPlainValue does the reverse before notifying the host.
    return handle.parameter->convertFrom0to1 (handle.parameter->getValue());
}

void GuiTestFixture::setPlainValue (const ParameterHandle& handle, float value)
{
    handle.parameter->setValueNotifyingHost (handle.parameter->convertTo0to1 (value));
}
