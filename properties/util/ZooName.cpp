/*
 * Carries the zoo's name through saving and loading as one link in a chain of saved fields, and
 * builds display texts that refer to localised adjectives. Load and Save handle the name first and
 * then pass the same container to the next field, so one call on the head reaches the whole chain.
 */
#include "properties/util/ZooName.h"

#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"

#include <cstdio>

namespace {

const StringToken& ZooNameKey() {
    static const StringToken key("ZooName");
    return key;
}

// The first save version that carries the name.
constexpr int32_t kNamedVersion = 5;

} // namespace

const KRUnicodeString& DefaultZooNameText() {
    static const KRUnicodeString text(u"{id:UI_DEFAULTZOO}");
    return text;
}

KRUnicodeString BoundZooName(const KRUnicodeString& name) {
    return LeadingText(name, kMaxZooNameLength);
}

ZooNameField::ZooNameField(ISavedField* next) : m_next(next), m_name(DefaultZooNameText()) {}

void ZooNameField::Load(IKRPropertyContainer& container, int32_t version) {
    if (version < kNamedVersion) {
        m_name = DefaultZooNameText();
        if (m_next != nullptr) {
            // Later fields get version 0, not the real one: a version 3 save reaches them as 0.
            m_next->Load(container, 0);
        }
        return;
    }
    const KRUnicodeString* name = container.GetValueRef<KRUnicodeString>(ZooNameKey());
    m_name = name != nullptr ? *name : DefaultZooNameText();
    if (m_next != nullptr) {
        m_next->Load(container, version);
    }
}

void ZooNameField::Save(IKRPropertyContainer& container) {
    KRPropertyMap::SetUnicodeString(container, ZooNameKey(), m_name);
    if (m_next != nullptr) {
        m_next->Save(container);
    }
}

KRUnicodeString NameAdjectiveSource::Next() {
    const int32_t number = m_random.RandomInt(1, 100);
    char id[16];
    // Two digits at least, so 7 becomes "AN_ADJ_07" and the display text below "{id:AN_ADJ_07}".
    std::snprintf(id, sizeof(id), "AN_ADJ_%02d", static_cast<int>(number));
    // Interned so that the id is known to the text tables' lookups by token.
    const StringToken token(id);
    char text[32];
    std::snprintf(text, sizeof(text), "{id:%s}", token.CStr());
    KRUnicodeString result;
    result.AssignNarrow(text);
    return result;
}
