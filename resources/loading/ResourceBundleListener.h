#pragma once

#include "messages/KRUListener.h"

#include <cstdint>

class IMemoryReportSink;
class IResourceBundleQueue;
class IResourceBundleSettings;
class KRMessageManager;
class KRUnicodeString;

// The resource system's listener for "AddResourceBundle", "RemoveResourceBundle" and
// "BlockUntilResourceBundleLoaded": finds a bundle's package file in the SKU folders of the
// packages folder and hands bundles and block requests to the load queue. Main thread only.
class ResourceBundleListener final : public KRUListener {
public:
    // None is owned; log (may be null) hears of refused names and bundles found nowhere.
    ResourceBundleListener(KRMessageManager* manager, IResourceBundleQueue& queue,
                           const IResourceBundleSettings& settings, IMemoryReportSink* log);

    void OnMessage(KRMessage* message) override;

    // Tries folder + SKU (+ "_" + locale when useLocale) + "/" + name for each SKU in order;
    // true with out holding the first that exists.
    bool FindBundleFile(KRUnicodeString& out, const KRUnicodeString& folder,
                        const KRUnicodeString& name, bool useLocale) const;

    // A name that stays a single file name: not empty, no separator, not "." or "..".
    static bool IsPlainName(const char16_t* text);

private:
    void Add(const KRUnicodeString& name);
    // One line naming every place tried, built in one piece.
    void LogNotFound(const KRUnicodeString& folder, const KRUnicodeString& name) const;
    void Log(const char* text) const;

    IResourceBundleQueue& m_queue;
    const IResourceBundleSettings& m_settings;
    IMemoryReportSink* m_log;
    int32_t m_addId = 0;
    int32_t m_removeId = 0;
    int32_t m_blockId = 0;
    bool m_skusChecked = false;
};
