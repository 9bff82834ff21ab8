#pragma once

class IMemoryReportSink;

// What the resource system takes from the platform-service factory: the text sink of its
// resource log (on this platform one that discards every text).
class IResourcePlatformServices {
public:
    virtual ~IResourcePlatformServices() = default;

    // A new sink owned by the caller; null for none.
    virtual IMemoryReportSink* CreateResourceLogSink() = 0;
};
