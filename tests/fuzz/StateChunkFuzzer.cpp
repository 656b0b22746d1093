// libFuzzer entry: feeds each input to setStateInformation on the message thread and from a
// worker thread, runs the deferred restore, and checks that the processor stays consistent.
#include "FuzzChecks.h"
#include "PluginProcessor.h"
#include "StateTree.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <thread>

namespace
{
struct Fixture
{
    Fixture()
    {
        fuzzchecks::useTemporaryHome();
        processor = std::make_unique<PluginProcessor>();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<PluginProcessor> processor;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 22))
        return 0;

    auto& p = *fixture().processor;
    const int sizeInBytes = (int) size;

    p.setStateInformation (data, sizeInBytes);
    fuzzchecks::checkConsistent (p, "state");

    std::thread worker ([&p, data, sizeInBytes] { p.setStateInformation (data, sizeInBytes); });
    worker.join();

    const auto hasPending = [&p]
    {
        const juce::ScopedLock sl (p.stateLock);
        return ! p.pendingState.isEmpty();
    };

    for (int i = 0; i < 1000 && hasPending(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    fuzzchecks::require (! hasPending(), "state", "pending state after the restore ran");
    fuzzchecks::checkConsistent (p, "state");

    return 0;
}
