#pragma once

#include "core/refs/KRIntrusivePointer.h"

class IKRPropertyContainer;
class IResourceRequester;
class KRPropertyVector;
class PropertyKeySchema;

// Extends the schema from data: "Properties/PropertyKeys.xml" lists further keys under its
// "PropertyKeys" entry, a vector of pairs (key token, type code). A key the schema already
// has keeps its earlier code, so the file can add keys but never retype compiled ones.
class PropertyKeyFileLoader {
public:
    // Neither the schema nor the resource system is owned; both must outlive the loader.
    PropertyKeyFileLoader(PropertyKeySchema* schema, IResourceRequester* resources);
    ~PropertyKeyFileLoader();

    PropertyKeyFileLoader(const PropertyKeyFileLoader&) = delete;
    PropertyKeyFileLoader& operator=(const PropertyKeyFileLoader&) = delete;

    // Requests the file (synchronously) and takes its key list. True when the file gave a
    // property map; a map without a key list counts as an empty list.
    bool Load();
    // Load, then registers every well-formed element of the list, in order. Malformed
    // elements are reported and skipped.
    void RegisterKeys();

    // What the last Load kept (null before, or after a failed load).
    IKRPropertyContainer* GetLoadedFile() const { return m_file.Get(); }
    KRPropertyVector* GetKeyList() const { return m_keyList.Get(); }

private:
    KRIntrusivePointer<KRPropertyVector> m_keyList;
    PropertyKeySchema* m_schema;
    IResourceRequester* m_resources;
    KRIntrusivePointer<IKRPropertyContainer> m_file;
};
