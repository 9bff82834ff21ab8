/*
 * Builds the table from property key to type code and answers lookups in it. Build runs the
 * registration steps one after another on a fresh schema, and each step feeds Register, where the
 * first code for a key wins. The order of the steps therefore decides which code a repeated key
 * gets.
 */
#include "properties/schema/PropertyKeySchema.h"

#include "properties/schema/PropertyKeyRegistrations.h"

#include <new>

namespace {

// Set by the animal AI at start-up, before Build runs.
PropertyKeySchema::RegistrationStep g_aiKeyRegistration = nullptr;

} // namespace

std::unique_ptr<PropertyKeySchema> PropertyKeySchema::Build() {
    std::unique_ptr<PropertyKeySchema> schema(new (std::nothrow) PropertyKeySchema());
    if (schema == nullptr) {
        return nullptr;
    }
    RegisterContentPropertyKeys(*schema);
    RegisterSystemPropertyKeys(*schema);
    RegisterAppearancePropertyKeys(*schema);
    RegisterPropertyKeys(*schema);
    // Running last, this step can add keys but cannot change a compiled key's code.
    if (g_aiKeyRegistration != nullptr) {
        g_aiKeyRegistration(*schema);
    }
    return schema;
}

void PropertyKeySchema::SetAIKeyRegistration(RegistrationStep step) {
    g_aiKeyRegistration = step;
}

PropertyKeySchema::RegistrationStep PropertyKeySchema::GetAIKeyRegistration() {
    return g_aiKeyRegistration;
}

bool PropertyKeySchema::Register(const char* keyText, int32_t typeCode) {
    return Register(StringToken(keyText), typeCode);
}

bool PropertyKeySchema::Register(const StringToken& key, int32_t typeCode) {
    // try_emplace leaves a present entry alone: registering a key with 3 and then 7 keeps 3 and
    // returns false.
    return m_entries.try_emplace(key, typeCode).second;
}

const int32_t* PropertyKeySchema::Find(const StringToken& key) const {
    const auto found = m_entries.find(key);
    // Points into the map's node, which later insertions do not move.
    return found == m_entries.end() ? nullptr : &found->second;
}

int32_t PropertyKeySchema::TypeOf(const StringToken& key, int32_t fallback) const {
    const int32_t* code = Find(key);
    return code == nullptr ? fallback : *code;
}
