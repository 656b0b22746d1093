#include "StateTree.h"
#include "NumberText.h"
#include "PluginProcessor.h"
#include "StateXmlReader.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
// Written into every tree; passesCommonCheck tests only that the property is present, not its
// value.
constexpr int treeVersion = 1;

juce::ValueTree makeTree (const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    tree.setProperty (StateIds::version, treeVersion, nullptr);
    return tree;
}

bool passesCommonCheck (const juce::ValueTree& tree, const juce::Identifier& type)
{
    return tree.isValid() && tree.hasType (type) && tree.hasProperty (StateIds::version);
}

// Narrows to float; false when the value is not finite or does not fit a float.
bool toFiniteFloat (double value, float& result)
{
    // For example 1e39 or an infinity is refused, while 3.4e38 fits and is rounded to the nearest
    // float.
    if (! std::isfinite (value) || std::abs (value) > (double) FLT_MAX)
        return false;

    result = (float) value;
    return true;
}

// A property as a number. Text (every property read from XML) is read exactly, as JUCE finds
// its number, since JUCE's own conversion wraps long exponents; values built in memory keep
// their own conversion.
double toDouble (const juce::var& value)
{
    if (value.isString())
        return NumberText::readLeading (value.toString());

    // Numbers, bools and other non-text values use var's own conversion.
    return (double) value;
}

int toInt (const juce::var& value)
{
    // A double outside the int range would make the plain conversion undefined.
    if (value.isDouble() || value.isString())
    {
        // Finite values are clamped to the int range and then truncated toward zero: 3e10 gives
        // the int maximum and -2.7 gives -2, while an infinity or NaN gives 0.
        const double d = toDouble (value);

        if (! std::isfinite (d))
            return 0;

        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
    }

    // Ints, bools and other kinds that are neither double nor text use var's own conversion.
    return (int) value;
}

// As JUCE reads a bool from text: its number truncated to an integer, "true" or "yes".
bool toBool (const juce::var& value)
{
    if (value.isString())
    {
        // So "0.5" reads false because its integer is 0, and " Yes " reads true because the word
        // check trims and ignores case.
        const auto text = value.toString().trim();
        return toInt (value) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
    }

    return (bool) value;
}

float readPlainValue (const juce::RangedAudioParameter& parameter)
{
    // A float parameter gives its plain value directly; any other parameter's normalised value is
    // mapped back through its range.
    if (auto* floatParameter = dynamic_cast<const juce::AudioParameterFloat*> (&parameter))
        return floatParameter->get();

    return parameter.convertFrom0to1 (parameter.getValue());
}

juce::ValueTree makeFloatParameterTree (const juce::Identifier& type, const juce::Identifier& property,
                                        const ParameterHandle& handle, float valueWithoutParameter)
{
    auto tree = makeTree (type);
    // Without a parameter the given fallback is stored, so the tree always holds its property.
    const float value = handle.parameter != nullptr ? readPlainValue (*handle.parameter) : valueWithoutParameter;
    tree.setProperty (property, (double) value, nullptr);
    return tree;
}

bool applyFloatParameterTree (const juce::ValueTree& tree, const juce::Identifier& type, const juce::Identifier& property,
                              juce::RangedAudioParameter* parameter, float valueWhenNotFinite)
{
    // A tree of another type, one without a version, or no parameter to set changes nothing and
    // reports false.
    if (! passesCommonCheck (tree, type) || parameter == nullptr)
        return false;

    float value = 0.0f;

    // A value that is not finite or too large for a float becomes the fallback: 0 for speed and
    // pitch, 1 for stretch.
    if (! toFiniteFloat (toDouble (tree.getProperty (property)), value))
        value = valueWhenNotFinite;

    // The plain value is normalised through the parameter's own range, and the host is notified of
    // the change.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    return true;
}

// Fills a fresh default record from the child and then replaces the whole record with it, while a
// missing child leaves the record untouched. The applier's result is not consulted, so once the
// child exists, properties it lacks take the default record's values rather than keeping the old
// ones.
template <typename Record, typename Applier>
void applyGroup (const juce::ValueTree& internalStateTree, const juce::Identifier& type, Record& record,
                 Applier&& applier, Record temporary = {})
{
    const auto child = internalStateTree.getChildWithName (type);

    if (! child.isValid())
        return;

    applier (child, temporary);
    record = temporary;
}
} // namespace

//==============================================================================
const char* getChopLengthName (int chopLengthId)
{
    // Looks the id up by value; an unknown id falls back to the row at index defaultChopLengthId.
    for (const auto& row : chopLengthNames)
        if (row.value == chopLengthId)
            return row.name;

    return chopLengthNames[defaultChopLengthId].name;
}

// Picks the nearest of the three chopSmoothSteps: a tie between steps 0 and 1 keeps 0, and step 2
// wins only when it is strictly nearer than both.
int chopSmoothIndex (float ms)
{
    const float d0 = std::abs (chopSmoothSteps[0].ms - ms);
    const float d1 = std::abs (chopSmoothSteps[1].ms - ms);
    const float d2 = std::abs (chopSmoothSteps[2].ms - ms);

    int index = d0 > d1 ? 1 : 0;

    if (std::min (d0, d1) > d2)
        index = 2;

    return index;
}

//==============================================================================
juce::ValueTree makeSpeedTree (const ParameterHandle& handle)
{
    return makeFloatParameterTree (StateIds::speedTree, StateIds::speedSemitone, handle, 0.0f);
}

juce::ValueTree makePitchTree (const ParameterHandle& handle)
{
    return makeFloatParameterTree (StateIds::pitchTree, StateIds::pitchSemitone, handle, 0.0f);
}

juce::ValueTree makeStretchTree (const ParameterHandle& handle)
{
    return makeFloatParameterTree (StateIds::stretchTree, StateIds::stretchFactor, handle, 1.0f);
}

juce::ValueTree makeSpindownTree (const ParameterHandle& handle)
{
    auto tree = makeTree (StateIds::spindownTree);
    // On when the normalised value is at least one half; with no parameter the tree stores false.
    const bool on = handle.parameter != nullptr && handle.parameter->getValue() >= 0.5f;
    tree.setProperty (StateIds::isSpinningDown, on, nullptr);
    return tree;
}

juce::ValueTree makeReverbTree (const Model::Reverb& record)
{
    auto tree = makeTree (StateIds::reverbTree);
    tree.setProperty (StateIds::useReverb, record.useReverb.load(), nullptr);
    tree.setProperty (StateIds::reverbType, record.reverbType.load(), nullptr);
    return tree;
}

juce::ValueTree makeProcessingEffectsTree (const Model::ProcessingEffects& record)
{
    auto tree = makeTree (StateIds::processingEffectsTree);
    tree.setProperty (StateIds::disableGainReduction, record.disableGainReduction.load(), nullptr);
    tree.setProperty (StateIds::disableLimiter, record.disableLimiter.load(), nullptr);
    return tree;
}

juce::ValueTree makeKeyTree (const Model::Key& record)
{
    auto tree = makeTree (StateIds::keyTree);
    tree.setProperty (StateIds::originalKey, record.originalKey.load(), nullptr);
    return tree;
}

juce::ValueTree makeOriginalTempoTree (const Model::OriginalTempo& record)
{
    auto tree = makeTree (StateIds::originalTempoTree);
    // The float tempo is stored widened to double, and applyOriginalTempoTree narrows it back
    // through toFiniteFloat.
    tree.setProperty (StateIds::originalTempo, (double) record.originalTempo.load(), nullptr);
    return tree;
}

juce::ValueTree makePresetTree (const Model::Preset& record)
{
    auto tree = makeTree (StateIds::presetTree);
    tree.setProperty (StateIds::isPresetDirty, record.isPresetDirty.load(), nullptr);
    // The name is stored as text and read back with toString in applyPresetTree.
    tree.setProperty (StateIds::presetName, record.presetName, nullptr);
    return tree;
}

juce::ValueTree makePlaybackModeTree (const Model::PlaybackMode& record)
{
    auto tree = makeTree (StateIds::playbackModeTree);
    tree.setProperty (StateIds::playbackMode, record.playbackMode.load(), nullptr);
    return tree;
}

juce::ValueTree makeReverseTree (const Model::Reverse& record)
{
    auto tree = makeTree (StateIds::reverseTree);
    tree.setProperty (StateIds::isReversed, record.isReversed.load(), nullptr);
    return tree;
}

juce::ValueTree makeChopTree (const Model::Chop& record)
{
    auto tree = makeTree (StateIds::chopTree);
    tree.setProperty (StateIds::chopLengthId, record.chopLengthId.load(), nullptr);
    // Like the tempo, the smoothing time is stored as double and narrowed again on apply, where it
    // is also clamped.
    tree.setProperty (StateIds::chopSmoothMs, (double) record.chopSmoothMs.load(), nullptr);
    return tree;
}

juce::ValueTree makeSpindownEngineTree (const Model::SpindownEngine& record)
{
    auto tree = makeTree (StateIds::spindownEngineTree);
    tree.setProperty (StateIds::spindownEngine, record.spindownEngine.load(), nullptr);
    return tree;
}

// Four children in fixed order: speed, pitch, stretch and spindown. applyParameterState finds each
// by type, so the order does not matter when reading.
juce::ValueTree makeParameterState (PluginProcessor& processor)
{
    auto tree = makeTree (StateIds::parameterState);
    tree.appendChild (makeSpeedTree (processor.speedHandle), nullptr);
    tree.appendChild (makePitchTree (processor.pitchHandle), nullptr);
    tree.appendChild (makeStretchTree (processor.stretchHandle), nullptr);
    tree.appendChild (makeSpindownTree (processor.spindownHandle), nullptr);
    return tree;
}

// Nine record trees, each found again by its type in applyInternalState, so a tree that lacks some
// of them still applies the rest.
juce::ValueTree makeInternalState (PluginProcessor& processor)
{
    auto tree = makeTree (StateIds::internalState);
    tree.appendChild (makeReverbTree (processor.reverbModel), nullptr);
    tree.appendChild (makeProcessingEffectsTree (processor.processingEffectsModel), nullptr);
    tree.appendChild (makeKeyTree (processor.keyModel), nullptr);
    tree.appendChild (makeOriginalTempoTree (processor.originalTempoModel), nullptr);
    tree.appendChild (makePresetTree (processor.presetModel), nullptr);
    tree.appendChild (makePlaybackModeTree (processor.playbackModeModel), nullptr);
    tree.appendChild (makeReverseTree (processor.reverseModel), nullptr);
    tree.appendChild (makeChopTree (processor.chopModel), nullptr);
    tree.appendChild (makeSpindownEngineTree (processor.spindownEngineModel), nullptr);
    return tree;
}

//==============================================================================
bool readBoolProperty (const juce::ValueTree& tree, const juce::Identifier& name, std::atomic<bool>& field)
{
    // A missing property leaves the field as it was and reports false; a present one is always
    // converted and stored.
    if (! tree.hasProperty (name))
        return false;

    field.store (toBool (tree.getProperty (name)));
    return true;
}

bool readIntProperty (const juce::ValueTree& tree, const juce::Identifier& name, std::atomic<int>& field)
{
    if (! tree.hasProperty (name))
        return false;

    field.store (toInt (tree.getProperty (name)));
    return true;
}

bool readFloatProperty (const juce::ValueTree& tree, const juce::Identifier& name, std::atomic<float>& field)
{
    if (! tree.hasProperty (name))
        return false;

    float value = 0.0f;

    // A present but non-finite or oversized value keeps the field as it was yet still reports
    // true; only absence reports false.
    if (toFiniteFloat (toDouble (tree.getProperty (name)), value))
        field.store (value);

    return true;
}

//==============================================================================
bool applySpeedTree (const juce::ValueTree& tree, juce::RangedAudioParameter* parameter)
{
    return applyFloatParameterTree (tree, StateIds::speedTree, StateIds::speedSemitone, parameter, 0.0f);
}

bool applyPitchTree (const juce::ValueTree& tree, juce::RangedAudioParameter* parameter)
{
    return applyFloatParameterTree (tree, StateIds::pitchTree, StateIds::pitchSemitone, parameter, 0.0f);
}

bool applyStretchTree (const juce::ValueTree& tree, juce::RangedAudioParameter* parameter)
{
    return applyFloatParameterTree (tree, StateIds::stretchTree, StateIds::stretchFactor, parameter, 1.0f);
}

bool applySpindownTree (const juce::ValueTree& tree, juce::RangedAudioParameter* parameter)
{
    if (! passesCommonCheck (tree, StateIds::spindownTree) || parameter == nullptr)
        return false;

    // A value that toBool reads as true sets the parameter fully on, and anything else sets it
    // fully off.
    const bool on = toBool (tree.getProperty (StateIds::isSpinningDown));
    parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    return true;
}

bool applyReverbTree (const juce::ValueTree& tree, Model::Reverb& record)
{
    if (! passesCommonCheck (tree, StateIds::reverbTree))
        return false;

    // Stops at the first missing property, so useReverb may already be stored when a missing
    // reverbType makes the call report false.
    if (! readBoolProperty (tree, StateIds::useReverb, record.useReverb))
        return false;

    return readIntProperty (tree, StateIds::reverbType, record.reverbType);
}

bool applyProcessingEffectsTree (const juce::ValueTree& tree, Model::ProcessingEffects& record)
{
    if (! passesCommonCheck (tree, StateIds::processingEffectsTree))
        return false;

    // Both reads run before the results are combined, so one missing property still lets the other
    // be stored.
    const bool hadGainReduction = readBoolProperty (tree, StateIds::disableGainReduction, record.disableGainReduction);
    const bool hadLimiter = readBoolProperty (tree, StateIds::disableLimiter, record.disableLimiter);
    return hadGainReduction && hadLimiter;
}

bool applyKeyTree (const juce::ValueTree& tree, Model::Key& record)
{
    return passesCommonCheck (tree, StateIds::keyTree)
        && readIntProperty (tree, StateIds::originalKey, record.originalKey);
}

bool applyOriginalTempoTree (const juce::ValueTree& tree, Model::OriginalTempo& record)
{
    return passesCommonCheck (tree, StateIds::originalTempoTree)
        && readFloatProperty (tree, StateIds::originalTempo, record.originalTempo);
}

bool applyPresetTree (const juce::ValueTree& tree, Model::Preset& record)
{
    if (! passesCommonCheck (tree, StateIds::presetTree))
        return false;

    // As with reverb, the dirty flag may be stored even when a missing name then makes the call
    // report false.
    if (! readBoolProperty (tree, StateIds::isPresetDirty, record.isPresetDirty))
        return false;

    if (! tree.hasProperty (StateIds::presetName))
        return false;

    // A property of any kind is accepted and turned into text.
    record.presetName = tree.getProperty (StateIds::presetName).toString();
    return true;
}

bool applyPlaybackModeTree (const juce::ValueTree& tree, Model::PlaybackMode& record)
{
    return passesCommonCheck (tree, StateIds::playbackModeTree)
        && readIntProperty (tree, StateIds::playbackMode, record.playbackMode);
}

bool applyReverseTree (const juce::ValueTree& tree, Model::Reverse& record)
{
    return passesCommonCheck (tree, StateIds::reverseTree)
        && readBoolProperty (tree, StateIds::isReversed, record.isReversed);
}

bool applyChopTree (const juce::ValueTree& tree, Model::Chop& record)
{
    if (! passesCommonCheck (tree, StateIds::chopTree))
        return false;

    if (! readIntProperty (tree, StateIds::chopLengthId, record.chopLengthId))
        return false;

    // A missing smoothing time takes the default, while a present but unusable one keeps whatever
    // the record held; either way the value is then clamped to the allowed range.
    if (! readFloatProperty (tree, StateIds::chopSmoothMs, record.chopSmoothMs))
        record.chopSmoothMs.store (defaultChopSmoothMs);

    record.chopSmoothMs.store (juce::jlimit (minChopSmoothMs, maxChopSmoothMs, record.chopSmoothMs.load()));
    return true;
}

bool applySpindownEngineTree (const juce::ValueTree& tree, Model::SpindownEngine& record)
{
    return passesCommonCheck (tree, StateIds::spindownEngineTree)
        && readIntProperty (tree, StateIds::spindownEngine, record.spindownEngine);
}

//==============================================================================
void applyParameterState (PluginProcessor& processor, const juce::ValueTree& parameterStateTree)
{
    // A missing child is skipped and the applier's result is ignored, so each parameter is set or
    // left alone on its own.
    const auto apply = [&parameterStateTree] (const juce::Identifier& type, auto&& applier, ParameterHandle& handle)
    {
        const auto child = parameterStateTree.getChildWithName (type);

        if (child.isValid())
            applier (child, handle.parameter);
    };

    apply (StateIds::speedTree, applySpeedTree, processor.speedHandle);
    apply (StateIds::pitchTree, applyPitchTree, processor.pitchHandle);
    apply (StateIds::stretchTree, applyStretchTree, processor.stretchHandle);
    apply (StateIds::spindownTree, applySpindownTree, processor.spindownHandle);
}

void applyInternalState (PluginProcessor& processor, const juce::ValueTree& internalStateTree)
{
    const auto& tree = internalStateTree;

    applyGroup (tree, StateIds::reverbTree, processor.reverbModel, applyReverbTree);
    applyGroup (tree, StateIds::processingEffectsTree, processor.processingEffectsModel, applyProcessingEffectsTree);
    applyGroup (tree, StateIds::keyTree, processor.keyModel, applyKeyTree);
    applyGroup (tree, StateIds::originalTempoTree, processor.originalTempoModel, applyOriginalTempoTree);
    applyGroup (tree, StateIds::presetTree, processor.presetModel, applyPresetTree);
    applyGroup (tree, StateIds::playbackModeTree, processor.playbackModeModel, applyPlaybackModeTree);
    applyGroup (tree, StateIds::reverseTree, processor.reverseModel, applyReverseTree);
    applyGroup (tree, StateIds::chopTree, processor.chopModel, applyChopTree);
    applyGroup (tree, StateIds::spindownEngineTree, processor.spindownEngineModel, applySpindownEngineTree);
}

//==============================================================================
std::unique_ptr<juce::XmlElement> readStateChunkXml (const void* data, int sizeInBytes)
{
    // Eight header bytes hold a little-endian magic number and a little-endian text length, and
    // the text follows; at least one text byte must be present.
    constexpr int headerBytes = 8;
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= headerBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    // Any other magic number means the data is not this kind of chunk.
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    // As JUCE unpacks it: a length that does not fit an int reads as nothing, one beyond the
    // data reads up to the end of the data, and the text ends at its first zero byte.
    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    // A length of zero, or one of 2^31 or more, which turns negative in the int cast, gives
    // nothing.
    if (declaredLength <= 0)
        return {};

    const char* const text = bytes + headerBytes;
    // For example, 20 bytes of data declaring 100 leave 12 available, and a zero byte at offset 5
    // of those cuts the text to 5 bytes.
    const auto available = (std::size_t) juce::jmin (sizeInBytes - headerBytes, declaredLength);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    const auto length = zero != nullptr ? (std::size_t) (zero - text) : available;

    return StateXmlReader::parse (text, length);
}
