// Imports the input as a glTF 2.0 file (JSON, or the binary container) from an empty folder.
// A refused input leaves nothing behind; an imported one writes an asset file that reads back,
// and each of its sections' vertex blocks passes the checks the model importer makes.
#include "animation/scene/FastMeshGeometry.h"
#include "platform/asset/AssetFile.h"
#include "platform/asset/AssetKinds.h"
#include "tools/assetc/GltfImport.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const amv::asset::KindRegistry registry = amv::asset::KindRegistry::WithStandardKinds();
    // Files the input names are looked for here, where there are none.
    static const std::string folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / "amv-gltf-fuzz-empty";
        std::error_code failure;
        std::filesystem::create_directories(path, failure);
        return path.string();
    }();
    amv::asset::AssetFile file;
    std::vector<ImportedMaterialFile> materials;
    std::string error;
    if (!ImportGltfBytes(registry, data, size, folder, file, materials, error)) {
        if (!file.objects.empty() || !materials.empty() || error.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    const std::vector<uint8_t> bytes = amv::asset::WriteAsset(registry, file, &error);
    amv::asset::AssetFile again;
    if (bytes.empty() || !amv::asset::ReadAsset(registry, bytes.data(), bytes.size(), again).ok ||
        again.objects.size() != file.objects.size()) {
        __builtin_trap();
    }
    for (const uint32_t section : file.FindAll(amv::asset::kSectionKind)) {
        const amv::asset::Record& payload = file.objects[section].payload;
        std::string reason;
        if (!CheckPackedBlock(payload.Bytes("vertices"), payload.U16s("indices"), reason)) {
            __builtin_trap();
        }
    }
    return 0;
}
