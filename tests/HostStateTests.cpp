// Host state save and restore on and off the message thread, presets and bad chunks.
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "StateTree.h"
#include "StateXmlReader.h"
#include "TestEnvironment.h"

#include <memory>
#include <thread>

namespace
{
// Runs the callable on a new thread and joins it, so the processor sees a call from off the
// message thread while the test stays sequential; anything that call posts to the message thread
// is still queued when this returns.
template <typename Function>
void onWorkerThread (Function&& function)
{
    std::thread worker (std::forward<Function> (function));
    worker.join();
}

// Delivers every message posted so far (what a worker's set queued for the message thread).
void deliverPostedMessages()
{
    // Records a failure but lets the test go on when testenv::waitForTimers reports false.
    EXPECT_TRUE (testenv::waitForTimers()) << "the message loop did not run";
}

// Wraps parsed XML with copyXmlToBinary; text that does not parse yields an empty block, not a
// chunk.
juce::MemoryBlock chunkFromText (const juce::String& xmlText)
{
    juce::MemoryBlock chunk;

    if (const auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, chunk);

    return chunk;
}

// Saves the way a host does, into an empty block.
juce::MemoryBlock getState (PluginProcessor& p)
{
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    return chunk;
}

// The size is cast to int because setStateInformation takes an int.
void setState (PluginProcessor& p, const juce::MemoryBlock& chunk)
{
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

// One-line XML without the declaration, so two states compare as plain strings.
juce::String singleLine (const juce::ValueTree& tree)
{
    return tree.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Unpacks a chunk and renders it like stateText, so a saved chunk can be compared with a live
// processor; a chunk that does not unpack gives an empty string.
juce::String chunkTreeText (const juce::MemoryBlock& chunk)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    return xml != nullptr ? singleLine (juce::ValueTree::fromXml (*xml)) : juce::String();
}

juce::String stateText (PluginProcessor& p)
{
    return singleLine (p.createStateTree());
}

// Reads pendingState under stateLock; a non-empty value means a chunk handed in off the message
// thread has not yet been restored on it.
bool hasPendingState (PluginProcessor& p)
{
    const juce::ScopedLock sl (p.stateLock);
    return ! p.pendingState.isEmpty();
}

// The plain value (for speed, semitones) rather than the normalised 0..1 value; the cast assumes
// the handle holds an AudioParameterFloat.
float plainValue (const ParameterHandle& handle)
{
    return static_cast<juce::AudioParameterFloat*> (handle.parameter)->get();
}

// The normalised spin-down value counts as on from 0.5 upward.
bool spinningDown (const PluginProcessor& p)
{
    return p.spindownHandle.parameter->getValue() >= 0.5f;
}

// A processor whose every value differs from a fresh one.
std::unique_ptr<PluginProcessor> makeEditedProcessor (int key = 7)
{
    auto p = std::make_unique<PluginProcessor>();
    p->speedHandle.parameter->setValueNotifyingHost (0.25f);
    p->pitchHandle.parameter->setValueNotifyingHost (0.75f);
    p->stretchHandle.parameter->setValueNotifyingHost (0.5f);
    p->spindownHandle.parameter->setValueNotifyingHost (1.0f);
    p->reverbModel.useReverb = true;
    p->reverbModel.reverbType = 2;
    p->processingEffectsModel.disableLimiter = true;
    // The key is what lets two edited processors differ, and several tests read originalKey to
    // tell which chunk was applied.
    p->keyModel.originalKey = key;
    p->originalTempoModel.originalTempo = 96.0f;
    p->presetModel.isPresetDirty = true;
    p->presetModel.presetName = "Edited";
    p->playbackModeModel.playbackMode = 5;
    p->reverseModel.isReversed = true;
    p->chopModel.chopLengthId = 7;
    p->chopModel.chopSmoothMs = 40.0f;
    p->spindownEngineModel.spindownEngine = 0;
    // This comes last so the cached model text that an off-thread save reads holds the fields set
    // above; without it a worker get would still see the defaults.
    p->refreshSerializedInternalState();
    return p;
}

// The model half of the state, compared apart from the parameters because a worker set applies the
// two halves at different times.
juce::String internalText (PluginProcessor& p)
{
    return singleLine (makeInternalState (p));
}

// The parameter half, which a worker set applies at once.
juce::String parameterText (PluginProcessor& p)
{
    return singleLine (makeParameterState (p));
}
} // namespace

//==============================================================================
TEST (HostState, ChunkIsJuceBinaryXmlOnOneLine)
{
    PluginProcessor p;
    const auto chunk = getState (p);
    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());

    // More than 9 bytes means the 8-byte header, the terminator and at least one text byte, so the
    // reads below stay in bounds.
    ASSERT_GT (chunk.getSize(), 9u);
    // The first four bytes, read little-endian, must be the same magic value that rawChunk writes.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The length field excludes the header and the terminator: a 100-byte chunk carries 91.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    // The text starts after the 8-byte header and is read up to the trailing zero.
    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)));
    EXPECT_TRUE (text.startsWith ("<?xml"));
    // A single line: neither CR nor LF anywhere in the text.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_EQ (chunkTreeText (chunk), stateText (p));
}

TEST (HostState, CachedInternalStateIsTheDefaultXmlText)
{
    PluginProcessor p;
    const juce::ScopedLock sl (p.stateLock);
    // The cache holds the default multi-line toString output, so it is compared with the same call
    // rather than with the chunk text.
    EXPECT_EQ (p.cachedInternalStateXml, makeInternalState (p).createXml()->toString());
    EXPECT_TRUE (p.cachedInternalStateXml.contains ("\r\n"));
}

TEST (HostState, RoundTripOnTheMessageThreadRestoresEverything)
{
    auto p = makeEditedProcessor();
    const auto saved = stateText (*p);
    const auto chunk = getState (*p);

    // The same bytes back: nothing changes but the counter.
    int counter = p->stateChangeCounter;
    // Setting the very bytes just saved still counts as one applied set.
    setState (*p, chunk);
    EXPECT_EQ (stateText (*p), saved);
    EXPECT_EQ (p->stateChangeCounter, counter + 1);

    // Into a fresh processor: everything arrives, and the tempo flag follows the restored tempo.
    PluginProcessor fresh;
    counter = fresh.stateChangeCounter;
    // Cleared first, so the true value read below can only come from the restore.
    fresh.hostTempoDiffers = false;
    setState (fresh, chunk);
    EXPECT_EQ (stateText (fresh), saved);
    EXPECT_EQ (fresh.stateChangeCounter, counter + 1);
    EXPECT_TRUE (fresh.hostTempoDiffers);
    // A set on the message thread applies at once and leaves nothing pending.
    EXPECT_FALSE (hasPendingState (fresh));

    const juce::ScopedLock sl (fresh.stateLock);
    // The restore refreshes the cached model text too.
    EXPECT_EQ (fresh.cachedInternalStateXml, makeInternalState (fresh).createXml()->toString());
}

TEST (HostState, WorkerSetAppliesParametersNowAndTheModelOnTheMessageThread)
{
    auto source = makeEditedProcessor();
    const auto chunk = getState (*source);

    PluginProcessor p;
    const auto modelBefore = internalText (p);
    const int counter = p.stateChangeCounter;

    juce::MemoryBlock fromWorker;
    onWorkerThread ([&]
    {
        // Set and get both happen on the worker before any posted message is delivered.
        setState (p, chunk);
        fromWorker = getState (p);
    });

    // Parameters apply on the worker at once, while the model and the counter wait for the message
    // thread.
    EXPECT_EQ (parameterText (p), parameterText (*source));
    EXPECT_EQ (internalText (p), modelBefore);
    EXPECT_EQ (p.stateChangeCounter, counter);

    // Until the restore has run, every get returns exactly the bytes given.
    EXPECT_EQ (fromWorker, chunk);
    // A get on the message thread also returns the pending bytes unchanged.
    EXPECT_EQ (getState (p), chunk);

    deliverPostedMessages();

    EXPECT_EQ (internalText (p), internalText (*source));
    EXPECT_EQ (p.stateChangeCounter, counter + 1);
    EXPECT_FALSE (hasPendingState (p));
    // After the restore a save reflects the live state, not the raw chunk.
    EXPECT_EQ (chunkTreeText (getState (p)), stateText (*source));
}

// A host that changes a parameter after handing in a chunk off the message thread, before the
// message thread has restored the rest of it, keeps its change, and the latency follows it.
TEST (HostState, AParameterChangeOutlivesTheLaterPartOfAWorkerSet)
{
    auto source = makeEditedProcessor();   // stretch mode, factor 0.75, limiter off
    const auto chunk = getState (*source);

    PluginProcessor p;
    // Prepared at 44.1 kHz so the latency checked below has a known rate.
    p.prepareToPlay (44100.0, 512);

    onWorkerThread ([&] { setState (p, chunk); });
    // The model part must still be pending here, or the rest of the test checks nothing.
    ASSERT_TRUE (hasPendingState (p));
    EXPECT_NEAR (plainValue (p.stretchHandle), 0.75f, 1.0e-4f);

    // Normalised 0 is a stretch factor of 0.5, against the chunk's 0.75.
    p.stretchHandle.parameter->setValueNotifyingHost (0.0f);   // factor 0.5
    // Normalised 1 on speed reads back as 0 semitones below.
    onWorkerThread ([&] { p.speedHandle.parameter->setValueNotifyingHost (1.0f); });

    // A save meanwhile holds the chunk's model and the parameters as they are now.
    juce::MemoryBlock fromWorker;
    onWorkerThread ([&] { fromWorker = getState (p); });
    // Message thread and worker save the same bytes while the restore is pending.
    EXPECT_EQ (getState (p), fromWorker);
    // Restoring that save elsewhere shows what it holds: the chunk's model with the parameters as
    // changed afterwards.
    PluginProcessor saved;
    setState (saved, fromWorker);
    EXPECT_EQ (internalText (saved), internalText (*source));
    EXPECT_NEAR (plainValue (saved.stretchHandle), 0.5f, 1.0e-4f);
    EXPECT_NEAR (plainValue (saved.speedHandle), 0.0f, 1.0e-4f);

    // The restore is polled for rather than delivered once, as it may need more than one pass of
    // the loop.
    ASSERT_TRUE (testenv::pumpUntil ([&p] { return ! hasPendingState (p); })) << "the rest was never restored";

    EXPECT_EQ (internalText (p), internalText (*source));
    EXPECT_NEAR (plainValue (p.stretchHandle), 0.5f, 1.0e-4f);
    EXPECT_NEAR (plainValue (p.speedHandle), 0.0f, 1.0e-4f);
    // Pitch, untouched after the set, keeps the chunk's value.
    EXPECT_NEAR (plainValue (p.pitchHandle), plainValue (source->pitchHandle), 1.0e-4f);

    // At 44.1 kHz: 2646 + 2 x 2646 for factor 0.5, no limiter (factor 0.75 would give 6174).
    EXPECT_TRUE (testenv::pumpUntil ([&p] { return p.getLatencySamples() == 7938; }))
        << p.getLatencySamples();
    // The value reported to the host agrees with getLatencySamples.
    EXPECT_EQ (p.getReportedLatency(), 7938);
}

TEST (HostState, TwoQuickWorkerSetsApplyOnlyTheSecondOnce)
{
    auto first = makeEditedProcessor (3);
    auto second = makeEditedProcessor (11);
    // The second chunk differs in key, chop length and speed, so its parameters and model can each
    // be told apart from the first.
    second->chopModel.chopLengthId = 2;
    second->speedHandle.parameter->setValueNotifyingHost (0.5f);
    const auto firstChunk = getState (*first);
    const auto secondChunk = getState (*second);

    PluginProcessor p;
    const int counter = p.stateChangeCounter;

    onWorkerThread ([&]
    {
        setState (p, firstChunk);
        setState (p, secondChunk);
    });

    // The second set replaces the pending chunk: a get returns exactly its bytes.
    EXPECT_EQ (getState (p), secondChunk);
    // Normalised 0.5 on speed is -6 semitones, the second chunk's value.
    EXPECT_NEAR (plainValue (p.speedHandle), -6.0f, 1.0e-4f);

    deliverPostedMessages();

    EXPECT_EQ (stateText (p), stateText (*second));
    // The counter rises once: the first chunk's model is never restored.
    EXPECT_EQ (p.stateChangeCounter, counter + 1);
    EXPECT_FALSE (hasPendingState (p));
}

TEST (HostState, MessageThreadSetCancelsAPendingWorkerSet)
{
    auto workerSource = makeEditedProcessor (3);
    auto laterSource = makeEditedProcessor (9);
    PluginProcessor p;

    onWorkerThread ([&] { setState (p, getState (*workerSource)); });
    // The message-thread set comes while the worker's restore is still queued.
    setState (p, getState (*laterSource));
    deliverPostedMessages();

    // Key 9 from the later set survives delivery of the queued message.
    EXPECT_EQ (p.keyModel.originalKey, 9);
    EXPECT_FALSE (hasPendingState (p));
}

TEST (HostState, ZeroByteWorkerSetAppliesNothingAndLeavesNothingPending)
{
    auto p = makeEditedProcessor();
    const auto before = stateText (*p);
    const int counter = p->stateChangeCounter;

    onWorkerThread ([&]
    {
        // Null data and an empty string with size zero are both ignored rather than queued.
        p->setStateInformation (nullptr, 0);
        p->setStateInformation ("", 0);
    });

    EXPECT_FALSE (hasPendingState (*p));
    // With nothing pending, a get returns the live state, not empty bytes.
    EXPECT_EQ (chunkTreeText (getState (*p)), before);

    deliverPostedMessages();
    EXPECT_EQ (stateText (*p), before);
    // The counter is unchanged, so no restore ran.
    EXPECT_EQ (p->stateChangeCounter, counter);
}

TEST (HostState, WorkerGetCombinesLiveParametersWithTheLastRefreshedModel)
{
    PluginProcessor p;
    p.speedHandle.parameter->setValueNotifyingHost (0.5f);
    // Set on the model directly, without refreshSerializedInternalState, so the cached text keeps
    // key 0.
    p.keyModel.originalKey = 4;   // not yet refreshed

    juce::String seen;
    onWorkerThread ([&] { seen = chunkTreeText (getState (p)); });
    // A worker get takes live parameters but the last cached model, hence speed -6 with key 0.
    EXPECT_TRUE (seen.contains ("speedSemitone=\"-6.0\"")) << seen;
    EXPECT_TRUE (seen.contains ("originalKey=\"0\"")) << seen;

    // A refresh requested off the message thread lands once the message loop runs.
    onWorkerThread ([&]
    {
        // A refresh off the message thread is only queued, so the get right after it still sees
        // key 0.
        p.refreshSerializedInternalState();
        seen = chunkTreeText (getState (p));
    });
    EXPECT_TRUE (seen.contains ("originalKey=\"0\"")) << seen;

    deliverPostedMessages();
    onWorkerThread ([&] { seen = chunkTreeText (getState (p)); });
    // After delivery the worker's save matches the live state exactly.
    EXPECT_EQ (seen, stateText (p));
    EXPECT_TRUE (seen.contains ("originalKey=\"4\"")) << seen;
}

TEST (HostState, ChunkWithoutInternalStateRestoresParametersOnlyOffTheMessageThread)
{
    // A chunk with parameters only, without any InternalState child.
    const auto chunk = chunkFromText ("<PLUGINSTATE version=\"1\"><ParameterState version=\"1\">"
                                      "<SpeedTree version=\"1\" speedSemitone=\"-3.0\"/></ParameterState></PLUGINSTATE>");
    auto p = makeEditedProcessor();
    const auto before = stateText (*p);
    const int counter = p->stateChangeCounter;

    // On the message thread such a chunk is refused whole: neither state nor counter changes.
    setState (*p, chunk);
    EXPECT_EQ (stateText (*p), before);
    EXPECT_EQ (p->stateChangeCounter, counter);

    onWorkerThread ([&] { setState (*p, chunk); });
    // Off the message thread its parameters still apply at once.
    EXPECT_NEAR (plainValue (p->speedHandle), -3.0f, 1.0e-4f);

    deliverPostedMessages();
    // The model stays as it was; it is compared with a newly edited processor because p's speed
    // has changed.
    EXPECT_EQ (internalText (*p), internalText (*makeEditedProcessor()));
    EXPECT_EQ (p->stateChangeCounter, counter);
    EXPECT_FALSE (hasPendingState (*p));
}

TEST (HostState, DestroyingTheProcessorWithWorkQueuedIsHarmless)
{
    auto source = makeEditedProcessor();
    const auto chunk = getState (*source);

    auto p = std::make_unique<PluginProcessor>();
    // A weak_ptr observes the link's lifetime without keeping it alive.
    std::weak_ptr<PluginProcessor::DeferredRestoreLink> link = p->deferredRestoreLink;

    onWorkerThread ([&]
    {
        // Queues both a restore and a refresh, so two messages hold the link.
        setState (*p, chunk);
        p->refreshSerializedInternalState();
    });

    // The processor goes before its messages are delivered.
    p.reset();
    EXPECT_FALSE (link.expired());   // the queued messages still hold the link

    deliverPostedMessages();
    EXPECT_TRUE (link.expired());    // they ran, found no owner and let go
}

//==============================================================================
TEST (HostState, PresetLoadingNeverChangesSpinDown)
{
    auto source = makeEditedProcessor (5);   // spin-down on
    auto preset = source->createStateTree();
    const auto presetText = singleLine (preset);

    PluginProcessor p;
    const int counter = p.stateChangeCounter;
    // The preset says spin-down on, against a fresh processor where it is off.
    p.applyPresetState (preset);

    EXPECT_FALSE (spinningDown (p));
    EXPECT_EQ (p.keyModel.originalKey, 5);
    EXPECT_NEAR (plainValue (p.speedHandle), plainValue (source->speedHandle), 1.0e-6f);
    // A preset load counts as one applied set.
    EXPECT_EQ (p.stateChangeCounter, counter + 1);
    EXPECT_EQ (singleLine (preset), presetText);   // the caller's tree is untouched

    // A preset that repeats its spin-down child cannot sneak the second one through.
    auto doubled = preset.createCopy();
    // The appended child comes from the source's handle, which is on; getChildWithName returns the
    // first match, so the line below turns the original child off, leaving off first and on
    // second.
    doubled.getChildWithName (StateIds::parameterState).appendChild (makeSpindownTree (source->spindownHandle), nullptr);
    doubled.getChildWithName (StateIds::parameterState).getChildWithName (StateIds::spindownTree)
        .setProperty (StateIds::isSpinningDown, false, nullptr);
    p.applyPresetState (doubled);
    EXPECT_FALSE (spinningDown (p));

    // And while spin-down is on, a preset that says off leaves it on.
    source->spindownHandle.parameter->setValueNotifyingHost (0.0f);
    p.spindownHandle.parameter->setValueNotifyingHost (1.0f);
    // The source now says off while p is on; the load must not turn it off.
    p.applyPresetState (source->createStateTree());
    EXPECT_TRUE (spinningDown (p));
}

TEST (HostState, InvalidTreeOnlyNotifies)
{
    auto p = makeEditedProcessor();
    const auto before = stateText (*p);
    const int counter = p->stateChangeCounter;

    // A default-constructed tree is invalid.
    p->applyStateTree ({});
    EXPECT_EQ (stateText (*p), before);
    // Nothing is applied, yet the counter still rises, as the call only notifies.
    EXPECT_EQ (p->stateChangeCounter, counter + 1);
}

//==============================================================================
namespace
{
// Overwrites bytes 4 to 7 with the length in little-endian order on any host; the chunk is taken
// by value, so the caller's copy is untouched.
juce::MemoryBlock withLengthField (juce::MemoryBlock chunk, juce::uint32 length)
{
    const auto le = juce::ByteOrder::swapIfBigEndian (length);
    chunk.copyFrom (&le, 4, 4);
    return chunk;
}

// Packs text bytes the way the host chunk does, without parsing them first.
juce::MemoryBlock rawChunk (const juce::MemoryBlock& text)
{
    // Magic, length of the text without the terminator (the same size - 9 rule a saved chunk
    // keeps), the text, then a zero; unlike chunkFromText nothing is parsed, so malformed XML
    // reaches the processor as it is.
    juce::MemoryOutputStream chunk;
    chunk.writeInt ((int) 0x21324356);
    chunk.writeInt ((int) text.getSize());
    chunk << text;
    chunk.writeByte (0);
    return chunk.getMemoryBlock();
}

juce::MemoryBlock rawChunk (const juce::String& text)
{
    // The length is the UTF-8 byte count, not the character count.
    return rawChunk (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

juce::MemoryBlock nestedChunk (int depth)
{
    // Depth 200000 in the list below gives 200000 nested a elements inside InternalState.
    const auto open = juce::String::repeatedString ("<a>", depth);
    const auto close = juce::String::repeatedString ("</a>", depth);
    return rawChunk ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PLUGINSTATE version=\"1\"><ParameterState version=\"1\"/>"
                     "<InternalState version=\"1\">" + open + close + "</InternalState></PLUGINSTATE>");
}

// The name labels each case through SCOPED_TRACE.
struct BadChunk
{
    juce::String name;
    juce::MemoryBlock bytes;
};

std::vector<BadChunk> makeBadChunks (const juce::MemoryBlock& valid)
{
    std::vector<BadChunk> chunks;

    // A fixed seed gives the same noise on every run.
    juce::Random random (1234);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    chunks.push_back ({ "random bytes", noise });

    // Only the 8-byte header: no text and no terminator.
    chunks.push_back ({ "header only", juce::MemoryBlock (valid.getData(), 8) });
    chunks.push_back ({ "truncated", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) });
    // 0xfffffff0 is above the largest int, so it cannot be cast to a valid size.
    chunks.push_back ({ "length field beyond int", withLengthField (valid, 0xfffffff0u) });
    chunks.push_back ({ "zero length field", withLengthField (valid, 0) });

    auto wrongMagic = valid;
    // Flips the lowest bit of the first magic byte.
    static_cast<char*> (wrongMagic.getData())[0] ^= 1;
    chunks.push_back ({ "wrong magic", wrongMagic });

    // The one-line text of the valid tree, from which the textual variants below are made.
    const auto validText = chunkTreeText (valid);
    chunks.push_back ({ "other root", rawChunk (validText.replace ("PLUGINSTATE", "OTHERSTATE")) });
    chunks.push_back ({ "no parameter state", rawChunk (validText.replace ("ParameterState", "Parameters")) });
    chunks.push_back ({ "deep nesting", nestedChunk (200000) });
    // An entity declared in the DOCTYPE stands in place of the preset name.
    chunks.push_back ({ "recursive entity",
                        rawChunk ("<!DOCTYPE PLUGINSTATE [<!ENTITY a \"&?a;\">]>" + validText.replace ("Edited", "&a;")) });

    // A multi-byte lead byte right before the end would carry the parser past the terminator.
    juce::MemoryOutputStream brokenUtf8;
    brokenUtf8 << validText.upToFirstOccurrenceOf ("</InternalState>", false, false) << "text ";
    brokenUtf8.writeByte ((char) 0xd3);
    chunks.push_back ({ "utf-8 lead byte at the end", rawChunk (brokenUtf8.getMemoryBlock()) });

    // So would a numeric character reference cut off by the end of the text.
    chunks.push_back ({ "character reference at the end",
                        rawChunk (validText.upToFirstOccurrenceOf ("</InternalState>", false, false) + "text &#x11") });

    // A processing instruction followed by text inside an element sends the parser round in circles.
    chunks.push_back ({ "instruction inside an element",
                        rawChunk (validText.replace ("</InternalState>", "<?pi x?>text</InternalState>")) });

    // Valid in form, but far larger than any state this plug-in writes.
    chunks.push_back ({ "oversized", rawChunk (validText.replace ("Edited", juce::String::repeatedString ("x", 2 << 20))) });
    return chunks;
}
} // namespace

TEST (HostState, BadChunksChangeNothingOnEitherThread)
{
    auto p = makeEditedProcessor();
    const auto before = stateText (*p);
    const int counter = p->stateChangeCounter;

    // The fixtures really are what they claim to be: the valid chunk applies elsewhere.
    auto fresh = std::make_unique<PluginProcessor>();
    // Key 4 tells this chunk's model apart from p's key 7.
    const auto valid = getState (*makeEditedProcessor (4));
    setState (*fresh, valid);
    ASSERT_EQ (fresh->keyModel.originalKey, 4);

    for (const auto& bad : makeBadChunks (valid))
    {
        SCOPED_TRACE (bad.name.toStdString());

        // First on the message thread: refused with no change and no count.
        setState (*p, bad.bytes);
        EXPECT_EQ (stateText (*p), before);
        EXPECT_EQ (p->stateChangeCounter, counter);

        // Then from a worker: nothing live changes, and a get returns the bad bytes exactly while
        // they are pending.
        onWorkerThread ([&] { setState (*p, bad.bytes); });
        EXPECT_EQ (stateText (*p), before);
        EXPECT_EQ (getState (*p), bad.bytes);

        // After delivery nothing was applied, the counter is unchanged and the pending bytes are
        // gone.
        deliverPostedMessages();
        EXPECT_EQ (stateText (*p), before);
        EXPECT_EQ (p->stateChangeCounter, counter);
        EXPECT_FALSE (hasPendingState (*p));
    }
}

// Raw characters in a chunk take more bytes once the writer escapes them: a state is admitted
// only when its own chunk will be admitted again.
TEST (HostState, AnAdmittedStateSavesAChunkThatAFreshProcessorRestores)
{
    PluginProcessor defaults;
    const auto text = defaults.createStateTree().createXml()->toString (juce::XmlElement::TextFormat().singleLine());
    // The text keeps its XML declaration here (no withoutHeader), as a saved chunk does.
    ASSERT_TRUE (text.contains ("presetName=\"Default Preset\""));

    // Each raw character and the bytes the writer gives it ("&gt;", "&#233;", "&#128512;").
    const struct { juce::String character; int written; } characters[] = {
        { ">", 4 }, { juce::CharPointer_UTF8 ("\xc3\xa9"), 6 }, { juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80"), 9 } };

    for (const auto& c : characters)
    {
        // Integer division rounds down, so atLimit copies fit the written-byte limit and atLimit +
        // 1 copies never do.
        const int atLimit = (int) StateXmlReader::maxWrittenValueBytes / c.written;

        // 8000 copies are far past the limit for all three characters.
        for (const int count : { atLimit, atLimit + 1, 8000 })
        {
            SCOPED_TRACE (c.character + " x " + juce::String (count));
            const auto name = juce::String::repeatedString (c.character, count);
            const auto edited = text.replace ("presetName=\"Default Preset\"", "presetName=\"" + name + "\"");

            juce::MemoryOutputStream chunk;
            chunk.writeInt (0x21324356);
            // This hand-made length includes the terminator, one more than a saved chunk writes.
            chunk.writeInt ((int) edited.getNumBytesAsUTF8() + 1);
            chunk << edited;
            chunk.writeByte (0);

            PluginProcessor p;
            p.setStateInformation (chunk.getData(), (int) chunk.getDataSize());
            // The limit counts escaped bytes, not raw ones: é is 2 bytes in the chunk but 6 once
            // written.
            const bool admitted = count * c.written <= (int) StateXmlReader::maxWrittenValueBytes;
            EXPECT_EQ (p.presetModel.presetName, admitted ? name : juce::String ("Default Preset"));

            PluginProcessor fresh;
            // An admitted name must survive a save and a restore into a fresh processor, and a
            // refused one leaves the default on both sides.
            setState (fresh, getState (p));
            EXPECT_EQ (fresh.presetModel.presetName, p.presetModel.presetName);
        }
    }
}

TEST (HostState, LengthFieldBeyondTheDataReadsOnlyTheData)
{
    const auto valid = getState (*makeEditedProcessor (4));
    PluginProcessor p;

    // 0x7fffffff is the largest int, far past the data, yet the state still restores from the
    // bytes actually present.
    setState (p, withLengthField (valid, 0x7fffffffu));
    EXPECT_EQ (p.keyModel.originalKey, 4);
}
