#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"

#include <cstdint>

class IKRPropertyContainer;
class KRUXMLElement;
class UnicodeStringToken;

// Load modes of a resource request.
inline constexpr int32_t kResourceLoadAsynchronous = 0;
// Loaded before the request returns.
inline constexpr int32_t kResourceLoadSynchronous = 1;

// A loaded XML file ("xml" resource): its document lives as long as the resource.
class IXMLResource : public KRURefCounted {
public:
    ~IXMLResource() override = default;

    // The document's root element, or null when the file could not be parsed.
    virtual KRUXMLElement* GetRootElement() const = 0;
};

// The resource requests that code below the resource system makes: documents and property
// maps by name. The resource system implements it; tests give doubles. Names are relative
// to the data root. Every answer holds one reference of its own, or is null when the
// resource cannot be had. Main thread only.
class IResourceRequester {
public:
    virtual ~IResourceRequester() = default;

    // An "xml" resource; synchronous means loaded before the call returns.
    virtual KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken& name,
                                                        bool synchronous) = 0;

    // A "PMap" resource: the property map read from the file, with a load mode above.
    virtual KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken& name, int32_t loadMode) = 0;
};
