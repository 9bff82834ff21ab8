#pragma once

#include "core/strings/StringToken.h"
#include "render/morph/IMorphWeightSet.h"

#include <cstdint>
#include <vector>

// An entity's morph weights, one entry per target, kept in target token order so that a
// look-up is a binary search.
class MorphWeightSet final : public IMorphWeightSet {
public:
    struct Entry {
        StringToken target;
        float weight = 0.0f;
        StringToken group;
    };

    int32_t Count() const override { return static_cast<int32_t>(m_entries.size()); }
    // Writes nothing for an index outside the entries.
    void GetEntry(int32_t index, StringToken& target, float& weight,
                  StringToken& group) const override;
    bool FindWeight(const StringToken& target, float& weight) const override;
    void SetWeight(const StringToken& target, float weight, const StringToken& group) override;

    const std::vector<Entry>& GetEntries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};
