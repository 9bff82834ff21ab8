#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "render/morph/IMorphWeightSet.h"

#include <cstdint>
#include <utility>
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

// The morph weights that an animal's chosen parts give: made by the model step, kept as the
// entity's morph state while its model is drawn live, read by the model's morph instance and
// changed by the animal editor, so a new weight shows at the next draw.
class MorphSelection final : public KRURefCounted {
public:
    MorphWeightSet weights;
};

// A selection's weights as a morph instance owns them: the selection stays shared with
// whoever changes it.
class SelectionWeights final : public IMorphWeightSet {
public:
    explicit SelectionWeights(KRIntrusivePointer<MorphSelection> selection)
        : m_selection(std::move(selection)) {}

    int32_t Count() const override { return m_selection->weights.Count(); }
    void GetEntry(int32_t index, StringToken& target, float& weight,
                  StringToken& base) const override {
        m_selection->weights.GetEntry(index, target, weight, base);
    }
    bool FindWeight(const StringToken& target, float& weight) const override {
        return m_selection->weights.FindWeight(target, weight);
    }
    void SetWeight(const StringToken& target, float weight, const StringToken& base) override {
        m_selection->weights.SetWeight(target, weight, base);
    }

private:
    KRIntrusivePointer<MorphSelection> m_selection;
};
