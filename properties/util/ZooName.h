#pragma once

#include "core/strings/KRUnicodeString.h"
#include "core/util/RandomGenerator.h"
#include "properties/util/ISavedField.h"

// The name of a new zoo: a reference to a localised text, resolved when shown.
const KRUnicodeString& DefaultZooNameText();

// The characters a zoo's name keeps: where it is typed and wherever it is stored, so that no
// name can make a save fail.
inline constexpr uint32_t kMaxZooNameLength = 32;
// The name's first kMaxZooNameLength characters (never half of a character).
KRUnicodeString BoundZooName(const KRUnicodeString& name);

// The zoo's name in the saved data ("ZooName"). Saves from before version 5 carry none.
class ZooNameField final : public ISavedField {
public:
    // The next field is not owned (null ends the chain).
    explicit ZooNameField(ISavedField* next);

    // From version 5 on, the name is read (a save without it gets the default, reported);
    // before that the default name, and the fields after this one load as version 0.
    void Load(IKRPropertyContainer& container, int32_t version) override;
    void Save(IKRPropertyContainer& container) override;

    const KRUnicodeString& GetName() const { return m_name; }
    void SetName(const KRUnicodeString& name) { m_name = name; }

private:
    ISavedField* m_next;
    KRUnicodeString m_name;
};

// Hands out random adjectives for names, as display texts "{id:AN_ADJ_01}" to
// "{id:AN_ADJ_99}".
class NameAdjectiveSource {
public:
    KRUnicodeString Next();

private:
    RandomGenerator m_random;
};
