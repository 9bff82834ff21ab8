#pragma once

#include "properties/util/ZooName.h"

class KRUnicodeString;

// Makes names for new animals from a family's display name.
class INameGenerator {
public:
    virtual ~INameGenerator() = default;
    virtual void Generate(KRUnicodeString& out, const KRUnicodeString& familyName) = 0;
};

// A random adjective alone: the family's name is not used.
class AdjectiveNameGenerator final : public INameGenerator {
public:
    void Generate(KRUnicodeString& out, const KRUnicodeString& familyName) override;

private:
    NameAdjectiveSource m_adjectives;
};
