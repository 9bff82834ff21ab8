#pragma once

#include <cstdint>

class StringToken;

// The morph weights of one entity: entries of (target name, weight, base name). The entity
// side fills it; a morph instance reads it and owns it.
class IMorphWeightSet {
public:
    IMorphWeightSet() = default;
    IMorphWeightSet(const IMorphWeightSet&) = delete;
    IMorphWeightSet& operator=(const IMorphWeightSet&) = delete;
    virtual ~IMorphWeightSet() = default;

    virtual int32_t Count() const = 0;
    // The index must be below Count.
    virtual void GetEntry(int32_t index, StringToken& target, float& weight,
                          StringToken& base) const = 0;
    // False, and weight untouched, when no entry has that target name.
    virtual bool FindWeight(const StringToken& target, float& weight) const = 0;
    // Replaces the entry of that target name, or adds one.
    virtual void SetWeight(const StringToken& target, float weight, const StringToken& base) = 0;
};
