#pragma once

#include <cstdint>

class IKRPropertyContainer;
class IMorphWeightSet;

// Reads an entity's morph-instance description ("MorphInstanceDesc") into its weight set.
class MorphInstanceDescReader {
public:
    // Every entry of the list goes to the set as (target name, weight, base name); missing
    // keys read as empty names and weight 0. Answers the entries added.
    int32_t Read(const IKRPropertyContainer& description, IMorphWeightSet& weights) const;
};
