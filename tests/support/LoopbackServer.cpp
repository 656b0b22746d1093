/*
 * Runs the Python loopback server as a child process and talks to it only through files in a
 * private temporary folder. Route bodies and optional status files go into routes, and the
 * server's port is read from a port file. Logged requests are read back from requests.jsonl, one
 * JSON object per line.
 */
#include "LoopbackServer.h"

#include <cstdlib>

LoopbackServer::LoopbackServer()
    // A name of its own: test processes start servers side by side in the same temporary folder.
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("mqd-loopback-" + juce::Uuid().toDashedString()))
{
   #if JUCE_WINDOWS
    // On Windows the constructor stops here, leaving port at 0 so isRunning() is false, and no
    // folder is created.
    return; // the server needs Debian's python3
   #endif

    bypassProxies();
    folder.createDirectory();
    folder.getChildFile ("routes").createDirectory();

    // If python3 cannot be started, port stays 0 and isRunning() reports false.
    if (! process.start (juce::StringArray { "/usr/bin/python3", scriptFile().getFullPathName(), folder.getFullPathName() }, 0))
        return;

    const auto portFile = folder.getChildFile ("port");

    // Waits up to 1500 × 10 ms = 15 s for the port file. If it never appears, loading gives an
    // empty string and port stays 0.
    for (int i = 0; i < 1500 && ! portFile.existsAsFile(); ++i)
        juce::Thread::sleep (10);

    port = portFile.loadFileAsString().trim().getIntValue();
}

LoopbackServer::~LoopbackServer()
{
    if (port > 0)
        process.kill();

    process.waitForProcessToFinish (2000);
    folder.deleteRecursively();
}

juce::File LoopbackServer::scriptFile()
{
    const auto sourceDir = juce::SystemStats::getEnvironmentVariable ("MQD_TEST_SOURCE_DIR", {});

    if (sourceDir.isNotEmpty())
        return juce::File (sourceDir).getChildFile ("support/loopback_server.py");

   #ifdef MQD_LOOPBACK_SERVER_SCRIPT
    return juce::File (MQD_LOOPBACK_SERVER_SCRIPT);
   #else
    return {};
   #endif
}

void LoopbackServer::bypassProxies()
{
   #if ! JUCE_WINDOWS
    for (auto* name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy" })
        unsetenv (name);

    setenv ("no_proxy", "127.0.0.1", 1);
    setenv ("NO_PROXY", "127.0.0.1", 1);
   #endif
}

juce::String LoopbackServer::address (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

void LoopbackServer::setRoute (const juce::String& name, const juce::MemoryBlock& body, int status)
{
    auto file = folder.getChildFile ("routes").getChildFile (name);
    file.replaceWithData (body.getData(), body.getSize());

    // A non-200 status goes into a <name>.status file beside the body. For 200 that file is
    // removed, so a status set earlier for the same route does not linger.
    if (status != 200)
        file.getSiblingFile (name + ".status").replaceWithText (juce::String (status));
    else
        file.getSiblingFile (name + ".status").deleteFile();
}

void LoopbackServer::setRoute (const juce::String& name, const juce::String& body, int status)
{
    setRoute (name, juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()), status);
}

juce::Array<LoopbackServer::Request> LoopbackServer::requests() const
{
    juce::Array<Request> result;
    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("requests.jsonl").loadFileAsString());

    for (const auto& line : lines)
    {
        const auto entry = juce::JSON::parse (line);

        // Blank lines and lines that do not parse as a JSON object are skipped instead of failing
        // the whole read.
        if (! entry.isObject())
            continue;

        result.add ({ entry["method"].toString(), entry["path"].toString(), entry["query"].toString(),
                      entry["body"].toString(), entry["contentType"].toString() });
    }

    return result;
}

juce::Array<LoopbackServer::Request> LoopbackServer::requestsTo (const juce::String& path) const
{
    juce::Array<Request> result;

    for (const auto& r : requests())
        if (r.path == path)
            result.add (r);

    return result;
}
