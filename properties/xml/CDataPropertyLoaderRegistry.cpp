/*
 * Finds and runs the decoder for a property stored as a CDATA section: key, zero byte, value
 * bytes. FindLoaderForCData reads the key, settles its type code and answers an adapter, whose
 * Load splits the section again and passes the value bytes to the decoder. Decoders and adapters
 * sit in two lists sorted by code, which Register keeps in step.
 */
#include "properties/xml/CDataPropertyLoaderRegistry.h"

#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLCData.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyErrorSink.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/IPropertyLoader.h"
#include "properties/xml/IPropertyTypeLookup.h"

#include <algorithm>
#include <cstring>

// The parts point into the section and copy nothing, so they are valid only as long as its data.
// On false they are left unset.
bool SplitCDataProperty(const KRUXMLCData& section, CDataPropertyParts& parts) {
    const uint8_t* data = section.GetData();
    const uint32_t length = section.GetLength();
    if (data == nullptr || length == 0) {
        return false;
    }
    // Only the first zero splits, so the value bytes may contain zeros themselves.
    const void* zero = std::memchr(data, 0, length);
    if (zero == nullptr) {
        return false;
    }
    const uint32_t keyLength = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - data);
    parts.key = reinterpret_cast<const char*>(data);
    parts.keyLength = keyLength;
    parts.bytes = data + keyLength + 1;
    // For "Age", a zero and four value bytes, the length is 8 and the key length 3, which leaves 8
    // - 3 - 1 = 4. A zero at the very end leaves 0 value bytes, and the decoder judges whether
    // that is enough.
    parts.byteCount = length - keyLength - 1;
    return true;
}

// Lets a CDATA node load through the element machinery: splits the section again and hands
// the value bytes to the binary loader of its code.
class CDataPropertyLoaderRegistry::Adapter final : public IPropertyLoader {
public:
    Adapter(const CDataPropertyLoaderRegistry& owner, BinaryValueDecoder& loader)
        : m_owner(owner), m_loader(loader) {}

    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override {
        // The kind must be checked before the static cast below, which checks nothing itself.
        if (node.GetKind() != KRUXMLNode::kCData) {
            return nullptr;
        }
        CDataPropertyParts parts;
        if (!SplitCDataProperty(static_cast<const KRUXMLCData&>(node), parts)) {
            m_owner.Report("CDATA property without a zero byte after its key");
            return nullptr;
        }
        KRPropertyValueRef* holder = m_loader.Decode(parts.bytes, parts.byteCount, context);
        if (holder == nullptr) {
            KRString text;
            // The key comes from the data and may be long, so at most 256 of its bytes go into the
            // message.
            text.Format("CDATA property '%.*s' has malformed value bytes (%u bytes)",
                        static_cast<int>(std::min<uint32_t>(parts.keyLength, 256)), parts.key,
                        parts.byteCount);
            m_owner.Report(text.CStr());
        }
        return holder;
    }

private:
    const CDataPropertyLoaderRegistry& m_owner;
    BinaryValueDecoder& m_loader;
};

CDataPropertyLoaderRegistry::CDataPropertyLoaderRegistry(const IPropertyTypeLookup* schema,
                                                         IErrorSink* errorSink)
    : m_schema(schema), m_errorSink(errorSink) {}

CDataPropertyLoaderRegistry::~CDataPropertyLoaderRegistry() {
    // Adapters refer to the loaders; they go first.
    m_adapters.clear();
    m_loaders.clear();
}

// Takes ownership of the decoder and replaces one already kept under the code. A null decoder
// removes the adapter, so both lookups then answer null for that code.
void CDataPropertyLoaderRegistry::Register(int32_t code, BinaryValueDecoder* loader) {
    auto byCode = [](const auto& entry, int32_t c) { return entry.first < c; };
    auto adapter = std::lower_bound(m_adapters.begin(), m_adapters.end(), code, byCode);
    if (adapter != m_adapters.end() && adapter->first == code) {
        // The old adapter refers to the old decoder, so it goes before the reset below deletes
        // that decoder. The returned position is where the new adapter belongs.
        adapter = m_adapters.erase(adapter);
    }
    auto it = std::lower_bound(m_loaders.begin(), m_loaders.end(), code, byCode);
    if (it != m_loaders.end() && it->first == code) {
        it->second.reset(loader);
    } else {
        it = m_loaders.emplace(it, code, std::unique_ptr<BinaryValueDecoder>(loader));
    }
    if (loader != nullptr) {
        // The position found above is still valid, since only the other list changed since. With
        // codes 0, 6 and 24 present, 10 goes in before 24.
        m_adapters.emplace(adapter, code, std::make_unique<Adapter>(*this, *loader));
    }
}

BinaryValueDecoder* CDataPropertyLoaderRegistry::FindBinaryLoader(int32_t code) const {
    auto it = std::lower_bound(m_loaders.begin(), m_loaders.end(), code,
                               [](const auto& entry, int32_t c) { return entry.first < c; });
    return it != m_loaders.end() && it->first == code ? it->second.get() : nullptr;
}

// The answered loader stays owned by the registry and lasts until its code is registered again. A
// null after a good split means no decoder for the code; that case is not reported here, but the
// code and name are still filled in.
IPropertyLoader* CDataPropertyLoaderRegistry::FindLoaderForCData(const KRUXMLCData& section,
                                                                 int32_t* typeCode,
                                                                 StringToken* name) const {
    CDataPropertyParts parts;
    if (!SplitCDataProperty(section, parts)) {
        Report("CDATA property without a zero byte after its key");
        return nullptr;
    }
    // The key is NUL-terminated in the section itself.
    const StringToken key(parts.key);
    int32_t code = 0;
    // The schema's type for the key wins; only a key it does not know is itself read as a type
    // name.
    if (m_schema == nullptr || !m_schema->FindTypeCode(key, code)) {
        code = PropertyTypeFromName(parts.key);
    }
    if (typeCode != nullptr) {
        *typeCode = code;
    }
    if (name != nullptr) {
        *name = key;
    }
    auto it = std::lower_bound(m_adapters.begin(), m_adapters.end(), code,
                               [](const auto& entry, int32_t c) { return entry.first < c; });
    return it != m_adapters.end() && it->first == code ? it->second.get() : nullptr;
}

void CDataPropertyLoaderRegistry::Report(const char* text) const {
    if (m_errorSink != nullptr) {
        m_errorSink->Report(text);
    } else {
        // The text may contain a key from the data, so it is passed as an argument and a percent
        // sign in it is not taken as a format.
        ReportPropertyError("%s", text);
    }
}
