#pragma once

#include "core/refs/KRURefCounted.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"

#include <utility>
#include <vector>

class IKRPropertyContainer;

// A material name on its way through the tables, with the look-up tokens of its stem and of
// the whole name made once per rewrite rather than once per table.
class MaterialRequestName {
public:
    explicit MaterialRequestName(const KRUnicodeString& text) : m_text(text) {}

    const KRUnicodeString& GetText() const { return m_text; }
    void SetText(const KRUnicodeString& text);
    // Where the material extension starts (in any case), or -1.
    int32_t GetExtension();
    const UnicodeStringToken& GetStem();
    const UnicodeStringToken& GetWhole();

private:
    KRUnicodeString m_text;
    int32_t m_extension = -2;
    bool m_hasStem = false;
    bool m_hasWhole = false;
    UnicodeStringToken m_stem;
    UnicodeStringToken m_whole;
};

// Renames material names, so that a package can swap a material without touching the models
// that name it. Read from a property map whose "Redirection" list holds maps with "From" and
// "To" names. Main thread only.
class MaterialRemapTable : public KRURefCounted {
public:
    using Pair = std::pair<UnicodeStringToken, UnicodeStringToken>;

    // An empty table for null; the map is only read, the caller keeps its reference.
    explicit MaterialRemapTable(const IKRPropertyContainer* map);
    ~MaterialRemapTable() override;

    // Rewrites name in place. A name with the material extension (in any case) is looked up
    // by its stem: a miss answers false with the name untouched; a hit becomes the pair's
    // to-text plus the extension, and goes on to the whole-name look-up. That look-up answers
    // true when a pair replaced the whole name. A false answer may still have rewritten the
    // name, and the database hands that on to the next table.
    bool Lookup(KRUnicodeString& name) const;
    virtual bool Lookup(MaterialRequestName& name) const;

    // A later pair with the same from replaces the earlier one's to.
    void Set(const UnicodeStringToken& from, const UnicodeStringToken& to, bool sort);
    // The pair whose from is the same token, or null.
    const Pair* Find(const UnicodeStringToken& from) const;

    const std::vector<Pair>& GetPairs() const { return m_pairs; }

    static constexpr const char16_t* kMaterialExtension = u".krmat";

private:
    // By token identity; only Find relies on it.
    std::vector<Pair> m_pairs;
    bool m_sorted = true;
};
