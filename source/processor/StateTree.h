#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <memory>

#include "Model.h"
#include "ParameterHandle.h"

class PluginProcessor;

// Tree types and property names of the plug-in's state tree.
namespace StateIds
{
inline const juce::Identifier version { "version" };

inline const juce::Identifier pluginState { "PLUGINSTATE" };
inline const juce::Identifier parameterState { "ParameterState" };
inline const juce::Identifier internalState { "InternalState" };

inline const juce::Identifier speedTree { "SpeedTree" };
inline const juce::Identifier pitchTree { "PitchTree" };
inline const juce::Identifier stretchTree { "StretchTree" };
inline const juce::Identifier spindownTree { "SpindownTree" };

inline const juce::Identifier reverbTree { "ReverbTree" };
inline const juce::Identifier processingEffectsTree { "ProcessingEffectsTree" };
inline const juce::Identifier keyTree { "KeyTree" };
inline const juce::Identifier originalTempoTree { "OriginalTempoTree" };
inline const juce::Identifier presetTree { "PresetTree" };
inline const juce::Identifier playbackModeTree { "PlaybackModeTree" };
inline const juce::Identifier reverseTree { "ReverseTree" };
inline const juce::Identifier chopTree { "ChopTree" };
inline const juce::Identifier spindownEngineTree { "SpindownEngineTree" };

inline const juce::Identifier speedSemitone { "speedSemitone" };
inline const juce::Identifier pitchSemitone { "pitchSemitone" };
inline const juce::Identifier stretchFactor { "stretchFactor" };
inline const juce::Identifier isSpinningDown { "isSpinningDown" };
inline const juce::Identifier useReverb { "UseReverb" };
inline const juce::Identifier reverbType { "ReverbType" };
inline const juce::Identifier disableGainReduction { "disableGainReduction" };
inline const juce::Identifier disableLimiter { "disableLimiter" };
inline const juce::Identifier originalKey { "originalKey" };
inline const juce::Identifier originalTempo { "originalTempo" };
inline const juce::Identifier isPresetDirty { "isPresetDirty" };
inline const juce::Identifier presetName { "presetName" };
inline const juce::Identifier playbackMode { "playbackMode" };
inline const juce::Identifier isReversed { "isReversed" };
inline const juce::Identifier chopLengthId { "chopLengthId" };
inline const juce::Identifier chopSmoothMs { "chopSmoothMs" };
inline const juce::Identifier spindownEngine { "spindownEngine" };
} // namespace StateIds

//==============================================================================
// Value lists shared by the engine, the editor and the diagnostics text.
struct StateValueName
{
    int value;
    const char* name;
};

inline constexpr StateValueName playbackModeNames[] { { 1, "Simple" }, { 4, "Chop" }, { 5, "Stretch" } };
inline constexpr StateValueName reverbTypeNames[] { { 1, "Serial" }, { 2, "Parallel" } };
inline constexpr StateValueName spindownEngineNames[] { { 0, "Varispeed" }, { 1, "STFT" } };
inline constexpr StateValueName chopLengthNames[] { { 0, "1/16" }, { 1, "1/8T" }, { 2, "1/8" }, { 3, "1/4" }, { 4, "1/2" },
                                                    { 5, "1 Bar" }, { 6, "2 Bars" }, { 7, "4 Bars" }, { 8, "8 Bars" } };

// The chop length used wherever a stored id is not in the list.
inline constexpr int defaultChopLengthId = 5;

// Name of a chop length id; ids outside the list read as the default length.
const char* getChopLengthName (int chopLengthId);

struct ChopSmoothStep
{
    int index;
    const char* name;
    float ms;
};

inline constexpr ChopSmoothStep chopSmoothSteps[] { { 0, "Off", 1.0f }, { 1, "Default", 6.0f }, { 2, "High", 40.0f } };

inline constexpr float minChopSmoothMs = 1.0f;
inline constexpr float defaultChopSmoothMs = 6.0f;
inline constexpr float maxChopSmoothMs = 40.0f;

// Index of the smoothing step nearest to ms; ties go to the lower step, NaN gives 0.
int chopSmoothIndex (float ms);

//==============================================================================
// Builders: each returns a new tree made from the live values.
juce::ValueTree makeSpeedTree (const ParameterHandle& handle);
juce::ValueTree makePitchTree (const ParameterHandle& handle);
juce::ValueTree makeStretchTree (const ParameterHandle& handle);
juce::ValueTree makeSpindownTree (const ParameterHandle& handle);

juce::ValueTree makeReverbTree (const Model::Reverb& record);
juce::ValueTree makeProcessingEffectsTree (const Model::ProcessingEffects& record);
juce::ValueTree makeKeyTree (const Model::Key& record);
juce::ValueTree makeOriginalTempoTree (const Model::OriginalTempo& record);
juce::ValueTree makePresetTree (const Model::Preset& record);
juce::ValueTree makePlaybackModeTree (const Model::PlaybackMode& record);
juce::ValueTree makeReverseTree (const Model::Reverse& record);
juce::ValueTree makeChopTree (const Model::Chop& record);
juce::ValueTree makeSpindownEngineTree (const Model::SpindownEngine& record);

juce::ValueTree makeParameterState (PluginProcessor& processor);
juce::ValueTree makeInternalState (PluginProcessor& processor);

//==============================================================================
// Appliers: each returns true when it applied. A tree of the wrong type or
// without "version" is refused and nothing is written.
bool applySpeedTree (const juce::ValueTree& tree, juce::RangedAudioParameter* parameter);
bool applyPitchTree (const juce::ValueTree& tree, juce::RangedAudioParameter* parameter);
bool applyStretchTree (const juce::ValueTree& tree, juce::RangedAudioParameter* parameter);
bool applySpindownTree (const juce::ValueTree& tree, juce::RangedAudioParameter* parameter);

bool applyReverbTree (const juce::ValueTree& tree, Model::Reverb& record);
bool applyProcessingEffectsTree (const juce::ValueTree& tree, Model::ProcessingEffects& record);
bool applyKeyTree (const juce::ValueTree& tree, Model::Key& record);
bool applyOriginalTempoTree (const juce::ValueTree& tree, Model::OriginalTempo& record);
bool applyPresetTree (const juce::ValueTree& tree, Model::Preset& record);
bool applyPlaybackModeTree (const juce::ValueTree& tree, Model::PlaybackMode& record);
bool applyReverseTree (const juce::ValueTree& tree, Model::Reverse& record);
bool applyChopTree (const juce::ValueTree& tree, Model::Chop& record);
bool applySpindownEngineTree (const juce::ValueTree& tree, Model::SpindownEngine& record);

// Missing children leave their parameter or group unchanged; a present model
// child replaces its whole group, missing fields taking the group's defaults.
void applyParameterState (PluginProcessor& processor, const juce::ValueTree& parameterStateTree);
void applyInternalState (PluginProcessor& processor, const juce::ValueTree& internalStateTree);

// Property readers: false when the property is missing (field unchanged). A
// float that is not finite leaves the field unchanged but still returns true.
bool readBoolProperty (const juce::ValueTree& tree, const juce::Identifier& name, std::atomic<bool>& field);
bool readIntProperty (const juce::ValueTree& tree, const juce::Identifier& name, std::atomic<int>& field);
bool readFloatProperty (const juce::ValueTree& tree, const juce::Identifier& name, std::atomic<float>& field);

//==============================================================================
// Unpacks a host chunk (JUCE's binary XML) into its XML element, or null. The text goes
// through StateXmlReader, so only a state tree's own XML reaches the parser.
std::unique_ptr<juce::XmlElement> readStateChunkXml (const void* data, int sizeInBytes);
