// Reads the input as an asset file of the standard kinds. What is read must write back to the
// very same bytes: the format leaves no choice of layout, so any difference is a value lost or
// invented on the way.
#include "platform/asset/AssetFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const amv::asset::KindRegistry registry = amv::asset::KindRegistry::WithStandardKinds();
    amv::asset::AssetFile file;
    if (!amv::asset::ReadAsset(registry, data, size, file).ok) {
        if (!file.objects.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    const std::vector<uint8_t> again = amv::asset::WriteAsset(registry, file);
    if (again.size() != size || (size != 0 && std::memcmp(again.data(), data, size) != 0)) {
        __builtin_trap();
    }
    return 0;
}
