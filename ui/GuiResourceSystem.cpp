/*
 * Answers the interface's requests by path through the ResourceSystem. Each method first turns a
 * missing system or an empty path into an empty result, then wraps the path in a token and
 * requests it. Raw files come either as a copy of their bytes or as the resource itself, while
 * maps and textures come as counted pointers.
 */
#include "ui/GuiResourceSystem.h"

#include "core/refs/KRUResource.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "resources/database/ResourceHandle.h"
#include "resources/system/RawDataResource.h"
#include "resources/system/ResourceSystem.h"

namespace {

constexpr int32_t kTextureResourceType = 15;

} // namespace

KRIntrusivePointer<IKRPropertyContainer>
GuiResourceSystem::RequestPropertyMap(const std::u16string& path) {
    if (m_resources == nullptr || path.empty()) {
        return {};
    }
    return m_resources->RequestPropertyMap(UnicodeStringToken(path.c_str()),
                                           kResourceLoadSynchronous);
}

bool GuiResourceSystem::RequestRaw(const std::u16string& path, std::vector<uint8_t>& out) {
    // Cleared before any check, so every false return leaves the buffer empty.
    out.clear();
    if (m_resources == nullptr || path.empty()) {
        return false;
    }
    ResourceHandle handle;
    m_resources->Request(handle, UnicodeStringToken(path.c_str()), false,
                         RawDataResource::kResourceType);
    // The cast gives null both for no resource and for one of another class, so one test covers
    // both failures.
    const auto* raw = dynamic_cast<const RawDataResource*>(handle.AsResource());
    if (raw == nullptr) {
        return false;
    }
    // The bytes are copied out because the handle goes away on return.
    out.assign(raw->GetData(), raw->GetData() + raw->GetBytesRead());
    return true;
}

KRIntrusivePointer<KRURefCounted> GuiResourceSystem::RequestRawFile(const std::u16string& path) {
    if (m_resources == nullptr || path.empty()) {
        return {};
    }
    ResourceHandle handle;
    m_resources->Request(handle, UnicodeStringToken(path.c_str()), false,
                         RawDataResource::kResourceType);
    return KRIntrusivePointer<KRURefCounted>(dynamic_cast<RawDataResource*>(handle.AsResource()));
}

KRIntrusivePointer<KRURefCounted> GuiResourceSystem::RequestTexture(const std::u16string& path) {
    if (m_resources == nullptr || path.empty()) {
        return {};
    }
    ResourceHandle handle;
    m_resources->Request(handle, UnicodeStringToken(path.c_str()), true, kTextureResourceType);
    // No cast checks the class here, unlike in RequestRawFile: the caller gets whatever resource
    // the handle yields.
    return KRIntrusivePointer<KRURefCounted>(handle.AsResource());
}
