#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The test HTTP server (loopback_server.py) in a child process on a free 127.0.0.1 port, with a
// folder of its own for routes and the request log. Stopped when this object goes.
class LoopbackServer
{
public:
    LoopbackServer();
    ~LoopbackServer();

    bool isRunning() const { return port > 0; }
    juce::String address (const juce::String& path) const;

    // Makes /<name> answer with this body (and status).
    void setRoute (const juce::String& name, const juce::MemoryBlock& body, int status = 200);
    void setRoute (const juce::String& name, const juce::String& body, int status = 200);

    struct Request
    {
        juce::String method, path, query, body, contentType;
    };

    juce::Array<Request> requests() const;
    juce::Array<Request> requestsTo (const juce::String& path) const;

    // Points curl straight at the server, whatever proxy the environment names.
    static void bypassProxies();

    static juce::File scriptFile();

private:
    juce::File folder;
    juce::ChildProcess process;
    int port = 0;
};
