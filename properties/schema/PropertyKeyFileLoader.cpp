#include "properties/schema/PropertyKeyFileLoader.h"

#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/schema/PropertyKeySchema.h"

#include <cstdint>

namespace {

constexpr const char16_t* kKeyFileName = u"Properties/PropertyKeys.xml";
constexpr const char* kKeyFileNameText = "Properties/PropertyKeys.xml";

const StringToken& PropertyKeysKey() {
    static const StringToken key("PropertyKeys");
    return key;
}

// The pair held by a list element, or null when the element holds something else.
PropertyPairValue* PairOf(const KRPropertyValueRef* holder) {
    if (holder == nullptr) {
        return nullptr;
    }
    auto* value = dynamic_cast<PairPropertyValue*>(holder->GetValue());
    return value == nullptr ? nullptr : value->Get();
}

// Reads (key, code) from one element: a pair whose first half holds a token naming a key
// and whose second half holds an integer code.
bool ReadKeyElement(const KRPropertyValueRef* holder, StringToken& key, int32_t& code) {
    const PropertyPairValue* pair = PairOf(holder);
    if (pair == nullptr || pair->First() == nullptr || pair->Second() == nullptr) {
        return false;
    }
    const StringToken* keyPayload = PayloadAs<StringTokenValue>(pair->First()->GetValue());
    const int32_t* codePayload = PayloadAs<IntPropertyValue>(pair->Second()->GetValue());
    // An empty token names no key.
    if (keyPayload == nullptr || codePayload == nullptr || keyPayload->IsEmpty()) {
        return false;
    }
    key = *keyPayload;
    code = *codePayload;
    return true;
}

} // namespace

PropertyKeyFileLoader::PropertyKeyFileLoader(PropertyKeySchema* schema,
                                             IResourceRequester* resources)
    : m_schema(schema), m_resources(resources) {}

PropertyKeyFileLoader::~PropertyKeyFileLoader() = default;

bool PropertyKeyFileLoader::Load() {
    // A failed load must not leave an earlier list behind to be registered again.
    m_keyList.Reset();
    if (m_resources == nullptr) {
        m_file.Reset();
        return false;
    }
    m_file =
        m_resources->RequestPropertyMap(UnicodeStringToken(kKeyFileName), kResourceLoadSynchronous);
    if (!m_file) {
        return false;
    }
    if (!KRPropertyMap::GetObjectRef(*m_file, PropertyKeysKey(), m_keyList)) {
        ReportPropertyError("'%s' holds no 'PropertyKeys' list; no keys added.", kKeyFileNameText);
    }
    return true;
}

void PropertyKeyFileLoader::RegisterKeys() {
    if (!Load() || !m_keyList || m_schema == nullptr) {
        return;
    }
    const int32_t count = m_keyList->Count();
    for (int32_t index = 0; index < count; ++index) {
        StringToken key;
        int32_t code = 0;
        if (!ReadKeyElement(m_keyList->HolderAt(index), key, code)) {
            ReportPropertyError(
                "Element %d of 'PropertyKeys' in '%s' is not a (key, type code) pair; skipped.",
                static_cast<int>(index), kKeyFileNameText);
            continue;
        }
        m_schema->Register(key, code);
    }
}
