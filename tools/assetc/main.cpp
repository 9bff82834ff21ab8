// assetc: writes asset files from their XML authoring form, and back.
//   assetc <source.xml> -o <file>     the binary form of the source; its materials'
//                                     ".krmat" descriptions go beside <file>
//   assetc --xml <file> -o <out.xml>  the authoring form of a binary file
//   assetc <source.gltf|.glb> -o <file>  an imported glTF 2.0 file; its materials' ".krmat"
//                                       descriptions go beside <file>
//   --physics <physics.xml>           with either source: the physics systems, physics data
//                                     and scene nodes of a second XML source join the model
//   A source's meshes placed by their nodes are moved into model space (MeshPlacement.h);
//   --placed                          keeps them as they are, for a source whose meshes already
//                                     stand there (the authoring form of a compiled model)
#include "tools/assetc/AssetCompiler.h"
#include "tools/assetc/GltfImport.h"
#include "tools/assetc/MeshPlacement.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Binary mode keeps the bytes as stored, which matters because the same function reads XML text
// and binary assets. An empty file reads successfully as an empty string.
bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// One check at the end covers all steps: a failed open or write leaves the stream in a failed
// state, and the flush brings out errors that buffering would have held back.
bool WriteWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// Gives exit code 2 for a wrong command line, apart from the 1 that failed work returns.
int Usage() {
    std::fprintf(stderr, "usage: assetc <source.xml> -o <file>\n"
                         "       assetc --xml <file> -o <out.xml>\n"
                         "       assetc <source.gltf|.glb> -o <file>\n"
                         "       (either source may take --physics <physics.xml> and --placed)\n");
    return 2;
}

// The length test has to come first, as the subtraction would wrap for a text shorter than the
// ending. For "model.glb" and ".glb" the comparison starts at 9 - 4 = 5. Case matters, so ".GLB"
// does not match.
bool EndsWith(const std::string& text, const char* end) {
    const std::string tail(end);
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The material descriptions beside the output file.
bool WriteMaterials(const std::string& output, const std::vector<ImportedMaterialFile>& materials) {
    // Empty for an output named without a folder, in which case the descriptions land in the
    // current directory.
    const std::filesystem::path folder = std::filesystem::path(output).parent_path();
    for (const ImportedMaterialFile& material : materials) {
        const std::string path = (folder / material.fileName).string();
        if (!WriteWhole(path, material.text)) {
            std::fprintf(stderr, "assetc: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

// The second source's physics into `file`; nothing to do without one.
bool TakePhysics(const std::string& physics, amv::asset::AssetFile& file, std::string& error) {
    if (physics.empty()) {
        return true;
    }
    std::string source;
    if (!ReadWhole(physics, source)) {
        error = "cannot read " + physics;
        return false;
    }
    const amv::asset::KindRegistry& registry = amv::asset::KindRegistry::Shared();
    // The physics source is compiled like a main source and read back at once, because
    // AppendPhysicsSource joins object files, not XML.
    const std::vector<uint8_t> bytes = CompileAssetXml(registry, source, error);
    amv::asset::AssetFile extra;
    if (bytes.empty() || !amv::asset::ReadAsset(registry, bytes.data(), bytes.size(), extra).ok) {
        error = physics + ": " + error;
        return false;
    }
    if (!AppendPhysicsSource(extra, file, error)) {
        error = physics + ": " + error;
        return false;
    }
    return true;
}

// Runs the import as one chain in which the first failing step skips the rest and leaves `bytes`
// empty, the single sign of failure tested afterwards. Physics joins after the placement, so
// references it brings cannot keep a mesh from being moved.
int ImportGltfFile(const std::string& input, const std::string& output, const std::string& physics,
                   bool placed) {
    amv::asset::AssetFile file;
    std::vector<ImportedMaterialFile> materials;
    std::string error;
    std::vector<uint8_t> bytes;
    if (ImportGltf(amv::asset::KindRegistry::Shared(), input, file, materials, error) &&
        (placed || PlaceMeshesInModelSpace(file, error)) && TakePhysics(physics, file, error)) {
        bytes = amv::asset::WriteAsset(amv::asset::KindRegistry::Shared(), file, &error);
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "assetc: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    // Written ahead of the asset: when a description fails, the output file has not been touched.
    if (!WriteMaterials(output, materials)) {
        return 1;
    }
    if (!WriteWhole(output, std::string(bytes.begin(), bytes.end()))) {
        std::fprintf(stderr, "assetc: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool toXml = false;
    std::string input;
    std::string output;
    std::string physics;
    bool placed = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--xml") {
            toXml = true;
        } else if (args[i] == "--placed") {
            placed = true;
        } else if (args[i] == "--physics" && i + 1 < args.size()) {
            physics = args[++i];
        } else if (args[i] == "-o" && i + 1 < args.size()) {
            output = args[++i];
        } else if (input.empty()) {
            input = args[i];
        } else {
            return Usage();
        }
    }
    // The --physics and --placed options change a source on its way to binary, so they are refused
    // together with --xml.
    if (input.empty() || output.empty() || (toXml && (!physics.empty() || placed))) {
        return Usage();
    }
    // The ending alone selects the glTF importer; any other name is treated as XML.
    if (!toXml && (EndsWith(input, ".gltf") || EndsWith(input, ".glb"))) {
        return ImportGltfFile(input, output, physics, placed);
    }
    std::string source;
    if (!ReadWhole(input, source)) {
        std::fprintf(stderr, "assetc: cannot read %s\n", input.c_str());
        return 1;
    }
    const amv::asset::KindRegistry& registry = amv::asset::KindRegistry::Shared();
    std::string error;
    std::string result;
    if (toXml) {
        amv::asset::AssetFile file;
        const auto read = amv::asset::ReadAsset(
            registry, reinterpret_cast<const uint8_t*>(source.data()), source.size(), file);
        if (!read.ok || !WriteAssetXml(file, result, error)) {
            // When reading succeeded, the message comes from WriteAssetXml; otherwise it is the
            // reader's own.
            std::fprintf(stderr, "assetc: %s: %s\n", input.c_str(),
                         read.ok ? error.c_str() : read.error.c_str());
            return 1;
        }
    } else {
        std::vector<uint8_t> bytes = CompileAssetXml(registry, source, error);
        amv::asset::AssetFile file;
        std::vector<ImportedMaterialFile> materials;
        // The detour through an AssetFile is needed only when there is something to change. With
        // --placed and no physics source, the compiled bytes are written exactly as they came.
        if (!bytes.empty() && (!physics.empty() || !placed)) {
            if (amv::asset::ReadAsset(registry, bytes.data(), bytes.size(), file).ok &&
                (placed || PlaceMeshesInModelSpace(file, error)) &&
                TakePhysics(physics, file, error)) {
                bytes = amv::asset::WriteAsset(registry, file, &error);
            } else {
                // Hands the failure to the check below, which reports empty bytes as an error.
                bytes.clear();
            }
            // Clears the objects of the first read, as the same variable receives the final bytes
            // next.
            file = amv::asset::AssetFile();
        }
        // Reads the finished bytes once more, so the material descriptions are drawn from what
        // will actually be written, joined physics source included.
        if (bytes.empty() ||
            !amv::asset::ReadAsset(registry, bytes.data(), bytes.size(), file).ok ||
            !MaterialDescriptions(file, materials, error)) {
            std::fprintf(stderr, "assetc: %s: %s\n", input.c_str(), error.c_str());
            return 1;
        }
        if (!WriteMaterials(output, materials)) {
            return 1;
        }
        // Both directions leave their output in `result`, so one write below serves XML and binary
        // alike.
        result.assign(bytes.begin(), bytes.end());
    }
    if (!WriteWhole(output, result)) {
        std::fprintf(stderr, "assetc: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
