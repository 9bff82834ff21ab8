#pragma once

#include "core/strings/StringToken.h"
#include "resources/database/ResourceHandle.h"

#include <cstdint>

// Makes an empty resource object of one type, for a loader to fill or to hand on.
class IKRUResourceFactory {
public:
    IKRUResourceFactory() = default;
    IKRUResourceFactory(const IKRUResourceFactory&) = delete;
    IKRUResourceFactory& operator=(const IKRUResourceFactory&) = delete;
    virtual ~IKRUResourceFactory() = default;

    // The new object in out with the handle's reference (null when none could be made).
    // extra is the creation argument some resource classes take; most ignore it.
    virtual void Create(ResourceHandle& out, const UnicodeStringToken& name, int32_t extra) = 0;
};

// A factory of resource classes whose constructor takes the name alone.
template <class T>
class KRUTemplatedResourceFactory final : public IKRUResourceFactory {
public:
    void Create(ResourceHandle& out, const UnicodeStringToken& name, int32_t /*extra*/) override {
        out = ResourceHandle(new T(name));
    }
};

namespace ResourceFactory {
// Creates through the factory and hands the new object out with one reference; null when
// the factory made none.
void CreateRef(IKRUResourceFactory& factory, ResourceHandle& out, const UnicodeStringToken& name,
               int32_t extra);
} // namespace ResourceFactory
