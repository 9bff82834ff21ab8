/*
 * Hands each row of the included name table to the base converter at construction; the build fails
 * if the number of rows differs from kNameCount.
 */
#include "render/ral/d3d/RALStringToEnumConverterD3D.h"

#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/raster/RasterTypes.h"

#include <cstdint>
#include <iterator>

namespace {

using namespace amv::gpu;

struct StateName {
    const char* name;
    uint32_t value;
};

constexpr StateName kNames[] = {
#include "render/ral/d3d/RALStateNames.inc"
};
static_assert(std::size(kNames) == RALStringToEnumConverterD3D::kNameCount);

} // namespace

RALStringToEnumConverterD3D::RALStringToEnumConverterD3D() {
    for (const StateName& row : kNames) {
        AddName(row.name, static_cast<int32_t>(row.value));
    }
}
