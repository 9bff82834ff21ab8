#pragma once

#include "core/strings/StringToken.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

// The process-wide record of the value type each known property key holds: key token to
// KRPropertyType code. Filled once at start-up by the registration steps, then only read.
// Keys compare by token identity, so "Type" and "type" are two keys. The first code
// registered for a key stays. Main thread only; no lock.
class PropertyKeySchema {
public:
    // One registration step: registers a fixed list of keys into the schema.
    using RegistrationStep = void (*)(PropertyKeySchema& schema);

    PropertyKeySchema() = default;
    ~PropertyKeySchema() = default;

    PropertyKeySchema(const PropertyKeySchema&) = delete;
    PropertyKeySchema& operator=(const PropertyKeySchema&) = delete;

    // A new schema filled by the compiled key lists, in order, then by the animal AI's step
    // when one is installed. Null only when the schema object cannot be allocated.
    static std::unique_ptr<PropertyKeySchema> Build();

    // The animal AI installs its key registration here before the schema is built; it runs
    // as the last step. Null (the default) leaves it out.
    static void SetAIKeyRegistration(RegistrationStep step);
    static RegistrationStep GetAIKeyRegistration();

    // Inserts (key, code) unless the key is present; answers whether it was inserted. A
    // present key keeps its earlier code and nothing is reported.
    bool Register(const char* keyText, int32_t typeCode);
    bool Register(const StringToken& key, int32_t typeCode);

    // The key's type code, or null when the key is not registered. Valid until the schema
    // is cleared or destroyed.
    const int32_t* Find(const StringToken& key) const;
    // The key's type code, or fallback when the key is not registered.
    int32_t TypeOf(const StringToken& key, int32_t fallback) const;

    size_t Count() const { return m_entries.size(); }
    // Calls visit(key, code) for every entry, in the schema's (identity) order.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (const auto& [key, code] : m_entries) {
            visit(key, code);
        }
    }
    // Erases every entry, releasing the key tokens.
    void Clear() { m_entries.clear(); }

private:
    // Ordered by the address of the token's shared entry; nothing depends on that order.
    std::map<StringToken, int32_t> m_entries;
};
