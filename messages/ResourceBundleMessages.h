#pragma once

class KRMessageManager;
class KRPropertyMap;
class StringToken;
class UnicodeStringToken;

// Sends the resource system its bundle requests. Each request is delivered at once, so the
// resource system has acted on it (or queued it) when the call returns.
class ResourceBundleRequests {
public:
    // The manager is not owned and must outlive this object.
    explicit ResourceBundleRequests(KRMessageManager* manager) : m_manager(manager) {}

    // "RemoveResourceBundle" with the bundle's name.
    void RemoveBundle(const UnicodeStringToken& bundleName);
    // "AddResourceBundle" with the bundle's name, then RequestLoadedNotice.
    void AddBundle(const UnicodeStringToken& bundleName, const StringToken& noticeName);
    // "BlockUntilResourceBundleLoaded": asks for the message noticeName, carrying the bundle's
    // name, once the bundle has loaded.
    void RequestLoadedNotice(const UnicodeStringToken& bundleName, const StringToken& noticeName);

    KRMessageManager* GetManager() const { return m_manager; }

    // The description of the notice: "type" names the message, "UnicodeStringTokenValue"
    // holds the bundle's name, as a UnicodeStringTokenMessage reads it. A new map (count 0),
    // or null when no memory is left.
    static KRPropertyMap* MakeNoticeDescription(const UnicodeStringToken& bundleName,
                                                const StringToken& noticeName);

private:
    KRMessageManager* m_manager;
};
