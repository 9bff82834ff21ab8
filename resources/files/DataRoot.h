#pragma once

#include "core/util/StreamFactory.h"
#include "resources/files/FileCacheFilter.h"

class CompositeFileSystem;
class IMemoryReportSink;
class KRMessageManager;

// The resource system's stream factory, given to the file system, the package queue and every
// package archive. Also owns the cache filter of the data root (which knows every path) and
// keeps the message manager as the sink of its loose-file source.
class DataRoot : public StreamFactory {
public:
    // The manager may be null (no message is sent); it must outlive the data root.
    explicit DataRoot(KRMessageManager* messages) : m_messages(messages) {}

    // A new file system whose only source is the loose folder "data/", over the file services
    // of service index 0. The caller owns it and deletes it before the data root.
    CompositeFileSystem* CreateFileSystem();

    IFileCacheFilter& GetCacheFilter() { return m_filter; }
    KRMessageManager* GetMessageSink() const { return m_messages; }
    // Where the loose sources it makes report data files too long to read; may be null.
    void SetReportSink(IMemoryReportSink* sink) { m_reports = sink; }
    IMemoryReportSink* GetReportSink() const { return m_reports; }

    static constexpr const char16_t* kRootFolder = u"data/";

private:
    AlwaysKnownFileFilter m_filter;
    KRMessageManager* m_messages = nullptr;
    IMemoryReportSink* m_reports = nullptr;
};
