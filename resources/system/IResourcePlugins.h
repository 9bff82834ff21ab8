#pragma once

#include <cstdint>

class IKRPropertyContainer;
class IKRStream;

// The package load queue as the resource system drives it. It comes with the package queue;
// until one is plugged in, the system has nothing queued.
class IResourceLoadQueue {
public:
    virtual ~IResourceLoadQueue() = default;

    // One frame of work. True when no block request waits after it (or one was served).
    virtual bool Update() = 0;
    // One step of waiting for everything queued; true while work remains.
    virtual bool Flush() = 0;
    // Drops every reference that added packages hold.
    virtual void ClearCounts() = 0;
};

// Writes a property map to a stream in one of the property-map encodings.
class IResourceSaver {
public:
    virtual ~IResourceSaver() = default;

    // format 0 binary, 1 XML; another format saves nothing. True when everything was written.
    virtual bool Save(IKRPropertyContainer& object, IKRStream& stream, int32_t format) = 0;
};
