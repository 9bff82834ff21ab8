/*
 * Holds the fixed table that ties a numeric resource type to its read settings, and answers
 * queries on it. One query hands out the whole table as a span, the other searches it for a single
 * row. Both point straight into static storage, so results stay valid for the whole run and nobody
 * frees them.
 */
#include "resources/database/LoadableResourceTypes.h"

#include <algorithm>

namespace {

// extensionCount is kept in step with the list by hand: texture names six, which fills the array,
// while raw has none and a count of 0.
constexpr LoadableResourceType kRows[] = {
    {0, "raw", 40, {}, 0, 1, "CoreResourceFactoryRegistrar"},
    {1, "xml", 69, {"xml"}, 1, 2, "CoreResourceFactoryRegistrar"},
    {5, "fxinc", 41, {"fxh"}, 1, 2, "RALEffectIncMgrD3D"},
    {6, "fx", 41, {"fx"}, 1, 1, "GameDefinition::RegisterRenderLoaders"},
    {7, "lightrig", 41, {"lightrig"}, 1, 1, "GameBootstrap::RegisterResourceLoaders"},
    {8, "mat", 41, {"krmat"}, 1, 1, "GameDefinition::RegisterRenderLoaders"},
    {9, "MatT", 41, {"trn"}, 1, 2, "GameDefinition::RegisterRenderLoaders"},
    {10, "morphspace", 34, {}, 0, 1, "GameBootstrap::RegisterResourceLoaders"},
    {12, "renderModel", 36, {"hkx"}, 1, 1, "ResourceFactoryRegistrar"},
    {13, "psys", 41, {}, 0, 1, "CoreResourceFactoryRegistrar"},
    {15,
     "texture",
     28,
     {"rlet", "krat", "dds", "bmp", "tga", "jpg"},
     6,
     1,
     "GameDefinition::RegisterRenderLoaders"},
    {16, "bnk", 56, {"bnk"}, 1, 1, "the sound system"},
    {17, "havokAnimation", 3, {"xml"}, 1, 2, "ResourceFactoryRegistrar"},
    {18, "havokCharacterData", 3, {"xml"}, 1, 2, "ResourceFactoryRegistrar"},
    {19, "hkxContainer", 16, {"hkx"}, 1, 1, "ResourceFactoryRegistrar"},
    {21, "PMap", 13, {"pmp", "dsc"}, 2, 2, "CoreResourceFactoryRegistrar"},
};

} // namespace

std::span<const LoadableResourceType> GetLoadableResourceTypes() {
    return kRows;
}

const LoadableResourceType* FindLoadableResourceType(int32_t type) {
    const auto* it =
        std::find_if(std::begin(kRows), std::end(kRows),
                     [type](const LoadableResourceType& row) { return row.type == type; });
    // Type 11, for example, matches no row, so the search ends at std::end and the caller gets
    // null.
    return it == std::end(kRows) ? nullptr : it;
}
