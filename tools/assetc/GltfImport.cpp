/*
 * Turns a glTF 2.0 text or binary file into an asset file's object list plus material
 * descriptions. ImportGltf reads the bytes and finds their folder; ImportGltfBytes has tinygltf
 * parse them, with callbacks that keep side files within that folder, then runs an Importer over
 * the model. The Importer appends objects that refer to each other by index, so it works from
 * referenced to referring: materials, meshes, cameras, skins, clips, then the scene. Data it
 * cannot carry over is refused with a message, and the entry functions leave the outputs empty on
 * failure.
 */
#include "tools/assetc/GltfImport.h"

#include "tools/assetc/AssetCompiler.h"
#include "tools/assetc/MeshGenerators.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace asset = amv::asset;

namespace {

// What the file callbacks refused, so that the refusal is reported rather than tinygltf's
// "file not found".
struct SourceFolder {
    // Kept in canonical form, because InsideFolder compares it element by element with canonical
    // paths.
    std::filesystem::path folder;
    std::string refused;
};

// Both paths are canonical here, so ".." steps and links are resolved before the comparison. On
// failure the path is noted in `source.refused`, which ImportGltfBytes looks at once the loader
// returns.
bool InsideFolder(const std::string& path, SourceFolder& source) {
    std::error_code failure;
    const std::filesystem::path full = std::filesystem::weakly_canonical(path, failure);
    if (!failure) {
        // Compares path elements rather than characters: with the folder /art/tank, the file
        // /art/tank2/a.bin differs at the element "tank2", where a plain text prefix would have
        // matched.
        const auto mismatch =
            std::mismatch(source.folder.begin(), source.folder.end(), full.begin(), full.end());
        // The whole folder has to match and something has to follow it, so the folder itself does
        // not count as a file inside.
        if (mismatch.first == source.folder.end() && mismatch.second != full.end()) {
            return true;
        }
    }
    // The first refusal is the one reported; later ones do not overwrite it.
    if (source.refused.empty()) {
        source.refused = "a path out of the source folder: ";
        source.refused += path;
    }
    return false;
}

// `user` is the SourceFolder that ImportGltfBytes hands to SetFsCallbacks, as it is for
// GltfReadFile.
bool GltfFileExists(const std::string& path, void* user) {
    // tinygltf looks in the working folder ("./<uri>") after the source folder: that second
    // look is not a path the file names, and only ever finds what the source folder lacks.
    if (path.rfind("./", 0) == 0) {
        // Returning before InsideFolder matters: the working folder usually lies elsewhere, and
        // the check would note a refusal that fails the whole import.
        return false;
    }
    // The error_code overload reports a file that cannot be examined as not regular instead of
    // throwing through the loader.
    std::error_code failure;
    return InsideFolder(path, *static_cast<SourceFolder*>(user)) &&
           std::filesystem::is_regular_file(path, failure);
}

// Paths stay as written, with no expansion of "~" or of environment variables, so the path checked
// is the path opened.
std::string GltfExpandPath(const std::string& path, void*) {
    return path;
}

// Checks the folder again for itself, so it does not depend on GltfFileExists having been asked
// about the same path first. An empty file is a success with no bytes.
bool GltfReadFile(std::vector<unsigned char>* out, std::string* error, const std::string& path,
                  void* user) {
    if (!InsideFolder(path, *static_cast<SourceFolder*>(user))) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The text is appended because the loader may already have put messages of its own in this
        // string.
        if (error) {
            *error += "cannot read " + path;
        }
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Importing writes nothing, so any attempt to write is reported as failed.
bool GltfWriteFile(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
    return false;
}

// Images are named, never decoded: the texture goes to the material description by its path.
bool KeepImageUndecoded(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                        const unsigned char*, int, void*) {
    // True tells the loader that the image is dealt with; false would make it fail the load.
    return true;
}

// Holds references to the registry, model, output and error string, so these have to outlive it.
// It is meant for one Run: the skeleton, skin and joint lists are appended to and not cleared. A
// failed Run leaves the objects made so far in `m_out`, and the caller discards them.
class Importer {
public:
    Importer(const asset::KindRegistry& registry, const tinygltf::Model& model,
             asset::AssetFile& out, std::string& error)
        : m_registry(registry), m_model(model), m_out(out), m_error(error) {}

    // The order is fixed by the references: AddMesh reads m_materialObjects, AddSkins reads
    // m_meshObjects, AddClips reads the skeletons and joint lists of AddSkins, and AddScene reads
    // the mesh and camera lists.
    bool Run() {
        // Looks at the required extensions alone; one that is merely used comes with plain data to
        // fall back on. Extensions set on a primitive are checked in AddMesh.
        for (const std::string& extension : m_model.extensionsRequired) {
            if (extension == "KHR_draco_mesh_compression" ||
                extension == "EXT_meshopt_compression" || extension == "KHR_mesh_quantization") {
                return Fail("compressed data (" + extension + ")");
            }
        }
        // Locate finds an accessor's data through its buffer view and knows nothing of sparse
        // replacements, so reading such an accessor would give the values without their overrides.
        for (const tinygltf::Accessor& accessor : m_model.accessors) {
            if (accessor.sparse.isSparse) {
                return Fail("sparse data in accessor " + accessor.name);
            }
        }
        // Sized before the loop so that a glTF material number can index the list directly.
        // AddMaterial either fills its entry or fails, so no kNoRef is left when the meshes are
        // read.
        m_materialObjects.assign(m_model.materials.size(), asset::kNoRef);
        for (size_t i = 0; i < m_model.materials.size(); ++i) {
            if (!AddMaterial(m_model.materials[i], i)) {
                return false;
            }
        }
        m_meshObjects.assign(m_model.meshes.size(), asset::kNoRef);
        for (size_t i = 0; i < m_model.meshes.size(); ++i) {
            if (!AddMesh(m_model.meshes[i], i)) {
                return false;
            }
        }
        // AddCamera cannot fail; a camera it passes over keeps kNoRef here.
        m_cameraObjects.assign(m_model.cameras.size(), asset::kNoRef);
        for (size_t i = 0; i < m_model.cameras.size(); ++i) {
            AddCamera(m_model.cameras[i], i);
        }
        // Skins come first: the clips are expressed in the bone numbers that AddSkins hands out,
        // and take missing parts from the bones it stores.
        if (!AddSkins() || !AddClips()) {
            return false;
        }
        return AddScene();
    }

private:
    // Replaces the error text and returns false, so that a caller can write `return Fail(...)`.
    bool Fail(const std::string& what) {
        m_error = "refused: ";
        m_error += what;
        return false;
    }

    // Returns the new object's index, which is also how other objects refer to it. Appending can
    // move the list, so a reference from Payload taken before this call must not be used after it;
    // keep the index instead.
    uint32_t AddObject(std::string_view kind) {
        m_out.objects.push_back(asset::MakeObject(m_registry, kind));
        return static_cast<uint32_t>(m_out.objects.size() - 1);
    }
    asset::Record& Payload(uint32_t object) { return m_out.objects[object].payload; }

    // Reads the base colour, its texture and the effect, and checks them before the object is
    // added. The object's index goes into m_materialObjects for AddMesh.
    bool AddMaterial(const tinygltf::Material& material, size_t index) {
        std::string name = material.name;
        // A nameless material is named by its number, for instance "material2" for the third one,
        // so that it still gets a description and does not share one with other nameless
        // materials.
        if (name.empty()) {
            name = "material";
            name += std::to_string(index);
        }
        std::string lower = name;
        // The lambda takes an unsigned char because std::tolower is undefined for negative values,
        // which bytes above 127 become where char is signed. The unlowered name is kept for the
        // error messages.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::vector<float> colour;
        for (const double component : material.pbrMetallicRoughness.baseColorFactor) {
            colour.push_back(static_cast<float>(component));
        }
        // Anything but four components is replaced by opaque white.
        if (colour.size() != 4) {
            colour = {1, 1, 1, 1};
        }
        std::string texture;
        // A negative index means that the material has no base colour texture, and `texture` stays
        // empty.
        const int textureIndex = material.pbrMetallicRoughness.baseColorTexture.index;
        if (textureIndex >= 0) {
            if (static_cast<size_t>(textureIndex) >= m_model.textures.size()) {
                return Fail("material " + name + " names a texture that is not there");
            }
            const int source = m_model.textures[static_cast<size_t>(textureIndex)].source;
            // The description refers to the texture by file, so an image stored in a buffer view,
            // which has no uri, cannot be used.
            if (source < 0 || static_cast<size_t>(source) >= m_model.images.size() ||
                m_model.images[static_cast<size_t>(source)].uri.empty()) {
                return Fail("material " + name + ": a texture without a file of its own");
            }
            texture = m_model.images[static_cast<size_t>(source)].uri;
        }
        // glTF has no word for the game's effects: a material names its own in its extras.
        std::string effect;
        if (material.extras.Has("effect")) {
            const tinygltf::Value& named = material.extras.Get("effect");
            if (!named.IsString()) {
                return Fail("material " + name + ": an effect that is not a name");
            }
            effect = named.Get<std::string>();
        }
        const uint32_t object = AddObject(asset::kMaterialKind);
        Payload(object).Set("name", lower);
        Payload(object).Set("texture", texture);
        Payload(object).Set("colour", colour);
        Payload(object).Set("effect", effect);
        m_materialObjects[index] = object;

        return true;
    }

    // The accessor's elements as floats, `components` of each; false for anything but floats
    // of that many components lying wholly inside their buffer.
    bool ReadFloats(int index, int type, size_t components, const char* what,
                    std::vector<float>& out) {
        // Cleared first, so a failed read leaves no values of an earlier call behind.
        out.clear();
        if (index < 0 || static_cast<size_t>(index) >= m_model.accessors.size()) {
            return Fail(std::string(what) + " without data");
        }
        const tinygltf::Accessor& accessor = m_model.accessors[static_cast<size_t>(index)];
        // The caller gives `type` and `components` as a matching pair, such as VEC3 with 3; the
        // sizes below rest on `components` alone.
        if (accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || accessor.type != type) {
            return Fail(std::string(what) + " that are not plain floats");
        }
        const uint8_t* data = nullptr;
        size_t stride = 0;
        if (!Locate(accessor, components * 4, data, stride)) {
            return Fail(std::string(what) + " outside their buffer");
        }
        // Resized only after Locate has shown that the elements fit in the buffer, so a made-up
        // count in the file cannot ask for a huge allocation.
        out.resize(accessor.count * components);
        for (size_t i = 0; i < accessor.count; ++i) {
            // Copied with memcpy since the data may start at any byte. The bytes are taken as they
            // stand, and glTF stores little-endian numbers, so this relies on a little-endian
            // machine.
            std::memcpy(out.data() + i * components, data + i * stride, components * 4);
        }
        return true;
    }

    // Follows accessor, view and buffer to the first element, and checks that the last one still
    // ends inside the view. It returns false without setting an error; the caller words that. On
    // success `data` points into the model's buffer, so it lives as long as the model.
    bool Locate(const tinygltf::Accessor& accessor, size_t elementSize, const uint8_t*& data,
                size_t& stride) {
        if (accessor.bufferView < 0 ||
            static_cast<size_t>(accessor.bufferView) >= m_model.bufferViews.size()) {
            return false;
        }
        const tinygltf::BufferView& view =
            m_model.bufferViews[static_cast<size_t>(accessor.bufferView)];
        if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= m_model.buffers.size()) {
            return false;
        }
        const std::vector<unsigned char>& buffer =
            m_model.buffers[static_cast<size_t>(view.buffer)].data;
        // A stride of 0 in the view means tightly packed elements. A larger stride is that of
        // interleaved data, where other attributes lie between two elements.
        stride = view.byteStride != 0 ? view.byteStride : elementSize;
        // The order of the tests matters: the offset is compared with the buffer size first, so
        // that the unsigned subtraction after it cannot wrap round. The same holds for `room`
        // below, which relies on the last test.
        if (stride < elementSize || view.byteOffset > buffer.size() ||
            view.byteLength > buffer.size() - view.byteOffset ||
            accessor.byteOffset > view.byteLength) {
            return false;
        }
        // An empty accessor needs no room, and `count - 1` would wrap round for it.
        if (accessor.count > 0) {
            const size_t room = view.byteLength - accessor.byteOffset;
            // Divides instead of multiplying, so a huge count cannot overflow. With 96 bytes of
            // room, 12-byte elements and a stride of 32, (96 - 12) / 32 = 2, so up to 3 elements
            // fit: the last starts at 64 and ends at 76. The std::min keeps the subtraction from
            // wrapping when not even one element fits.
            if ((accessor.count - 1) > (room - std::min(room, elementSize)) / stride ||
                room < elementSize) {
                return false;
            }
        }
        data = buffer.data() + view.byteOffset + accessor.byteOffset;
        return true;
    }

    // Leaves a list in which every three entries form a triangle and each entry is below
    // `vertexCount`, widened to 32 bits whatever the stored size.
    bool ReadIndices(int index, size_t vertexCount, std::vector<uint32_t>& out) {
        out.clear();
        // Without an index accessor the vertices are used in order, each three of them a triangle:
        // 6 vertices give 0 to 5, while 4 are refused by the test for a multiple of 3.
        if (index < 0) {
            for (size_t i = 0; i < vertexCount; ++i) {
                out.push_back(static_cast<uint32_t>(i));
            }
        } else {
            if (static_cast<size_t>(index) >= m_model.accessors.size()) {
                return Fail("indices without data");
            }
            const tinygltf::Accessor& accessor = m_model.accessors[static_cast<size_t>(index)];
            size_t size = 0;
            switch (accessor.componentType) {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                size = 1;
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
                size = 2;
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
                size = 4;
                break;
            default:
                return Fail("indices of an unknown type");
            }
            const uint8_t* data = nullptr;
            size_t stride = 0;
            if (accessor.type != TINYGLTF_TYPE_SCALAR || !Locate(accessor, size, data, stride)) {
                return Fail("indices outside their buffer");
            }
            for (size_t i = 0; i < accessor.count; ++i) {
                uint32_t value = 0;
                if (size == 1) {
                    value = data[i * stride];
                } else if (size == 2) {
                    uint16_t half = 0;
                    std::memcpy(&half, data + i * stride, 2);
                    value = half;
                } else {
                    std::memcpy(&value, data + i * stride, 4);
                }
                out.push_back(value);
            }
        }
        if (out.size() % 3 != 0) {
            return Fail("a triangle list whose index count is not a multiple of 3");
        }
        // Checked here once for both sources of indices; AddMesh relies on it when it narrows the
        // indices to 16 bits.
        for (const uint32_t value : out) {
            if (value >= vertexCount) {
                return Fail("an index past the vertices");
            }
        }
        return true;
    }

    // The joint count of the first skin a node gives the mesh; 0 when no node skins it.
    size_t SkinJointCount(size_t mesh) const {
        for (const tinygltf::Node& node : m_model.nodes) {
            if (node.mesh == static_cast<int>(mesh) && node.skin >= 0 &&
                static_cast<size_t>(node.skin) < m_model.skins.size()) {
                // At least 1, since 0 tells AddMesh that the mesh is not skinned. A skin with an
                // empty joint list is refused later, in AddSkins.
                return std::max<size_t>(
                    1, m_model.skins[static_cast<size_t>(node.skin)].joints.size());
            }
        }
        return 0;
    }

    // The accessor's elements, four unsigned components each, widened; `allowFloat` (weights)
    // also takes floats and reads bytes and shorts as normalised to 0..1.
    bool ReadFourUnsigned(int index, bool allowFloat, const char* what, std::vector<float>& out) {
        out.clear();
        if (index < 0 || static_cast<size_t>(index) >= m_model.accessors.size()) {
            // Returns false without an error text, unlike the other failures here, so that AddMesh
            // can tell a missing attribute apart and report a skinned mesh without vertex weights.
            return false;
        }
        const tinygltf::Accessor& accessor = m_model.accessors[static_cast<size_t>(index)];
        size_t size = 0;
        // Joints keep their plain number and weights are scaled: a weight byte of 51 becomes 0.2,
        // while a joint byte of 51 stays 51. A float holds every 16-bit number exactly, so joints
        // lose nothing on the way.
        float scale = 1.0f;
        switch (accessor.componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            size = 1;
            scale = allowFloat ? 1.0f / 255.0f : 1.0f;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            size = 2;
            scale = allowFloat ? 1.0f / 65535.0f : 1.0f;
            break;
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            // Joints given as floats get size 0, which the test below refuses just as it does the
            // component types not listed here.
            size = allowFloat ? 4 : 0;
            break;
        default:
            break;
        }
        if (size == 0 || accessor.type != TINYGLTF_TYPE_VEC4) {
            return Fail(std::string(what) + " of an unknown type");
        }
        const uint8_t* data = nullptr;
        size_t stride = 0;
        if (!Locate(accessor, size * 4, data, stride)) {
            return Fail(std::string(what) + " outside their buffer");
        }
        out.resize(accessor.count * 4);
        for (size_t i = 0; i < accessor.count; ++i) {
            for (size_t c = 0; c < 4; ++c) {
                // The stride leads from vertex to vertex and `size` from component to component
                // within one vertex.
                const uint8_t* at = data + i * stride + c * size;
                float value = 0.0f;
                if (size == 1) {
                    value = static_cast<float>(*at) * scale;
                } else if (size == 2) {
                    uint16_t half = 0;
                    std::memcpy(&half, at, 2);
                    value = static_cast<float>(half) * scale;
                } else {
                    std::memcpy(&value, at, 4);
                }
                out[i * 4 + c] = value;
            }
        }
        return true;
    }

    // Each vertex's joints and weights as the skinned vertex keeps them: the non-zero weights
    // first, in 1/255 that add up to 255, and the all-ones bone number after the last.
    bool ReadSkinWeights(int jointsIndex, int weightsIndex, size_t count, size_t skinJoints,
                         std::vector<uint8_t>& weights, std::vector<uint32_t>& bones) {
        std::vector<float> joints;
        std::vector<float> amounts;
        if (!ReadFourUnsigned(jointsIndex, false, "vertex joints", joints) ||
            !ReadFourUnsigned(weightsIndex, true, "vertex weights", amounts)) {
            return false;
        }
        // Compared with the vertex count before any indexing, because the loops below read both
        // lists by vertex.
        if (joints.size() != count * 4 || amounts.size() != count * 4) {
            return Fail("vertex joints or weights not one set per vertex");
        }
        weights.assign(count * 4, 0);
        // Fills all slots with the end mark first; the loop then overwrites the slots that get a
        // weight, so the unused ones keep it with a weight of 0.
        bones.assign(count * 4, 0xFFFFFFFFu);
        for (size_t v = 0; v < count; ++v) {
            float total = 0.0f;
            for (size_t k = 0; k < 4; ++k) {
                const float amount = amounts[v * 4 + k];
                if (!std::isfinite(amount) || amount < 0.0f) {
                    return Fail("a vertex weight that is negative or not a number");
                }
                total += amount;
            }
            // Written as a negated comparison so that a sum that is not a number is refused too.
            // The second test catches finite weights whose sum overflows. The division by `total`
            // below depends on both.
            if (!(total > 0.0f) || !std::isfinite(total)) {
                return Fail("a skinned vertex without weight");
            }
            // Largest remainders, so that the bytes add up to exactly 255.
            uint32_t units[4] = {};
            // Dividing by the total first means that the stored weights need not add up to 1. For
            // weights 0.5, 0.25 and 0.25 the exact values are 127.5, 63.75 and 63.75, cut to 127,
            // 63 and 63, which is 253.
            float remainders[4] = {};
            uint32_t given = 0;
            for (size_t k = 0; k < 4; ++k) {
                const float exact = amounts[v * 4 + k] / total * 255.0f;
                units[k] = static_cast<uint32_t>(exact);
                remainders[k] = exact - static_cast<float>(units[k]);
                given += units[k];
            }
            // Hands the missing units to the largest fractions. In the example above the two
            // weights of 63.75 get one each, which gives 127, 64 and 64. On a tie the earlier
            // weight wins.
            while (given < 255) {
                size_t most = 0;
                for (size_t k = 1; k < 4; ++k) {
                    if (remainders[k] > remainders[most]) {
                        most = k;
                    }
                }
                ++units[most];
                // Puts this weight behind the others, so that it does not get a second unit before
                // they have had one.
                remainders[most] = -1.0f;
                ++given;
            }
            // Closes the gaps: units of 0, 127, 128 and 0 end up in slots 0 and 1. A weight that
            // was too small to get a unit is dropped along with its joint.
            size_t kept = 0;
            for (size_t k = 0; k < 4; ++k) {
                if (units[k] == 0) {
                    continue;
                }
                const float joint = joints[v * 4 + k];
                // Tested only for weights that are kept, since unused slots may hold any joint
                // number.
                if (joint >= static_cast<float>(skinJoints)) {
                    return Fail("a vertex joint past the skin's joints");
                }
                weights[v * 4 + kept] = static_cast<uint8_t>(units[k]);
                // This is the joint's number in the skin's list, not the number of a bone; the
                // binding's "boneMap" from AddSkins leads from one to the other.
                bones[v * 4 + kept] = static_cast<uint32_t>(joint);
                ++kept;
            }
        }
        return true;
    }

    // Makes one section object per primitive and then the mesh object that lists them, so the
    // sections come before the mesh in the file. Each primitive is checked in full before its
    // vertices are packed.
    bool AddMesh(const tinygltf::Mesh& mesh, size_t index) {
        std::vector<uint32_t> sections;
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            const std::string where = "mesh " + mesh.name + ": ";
            if (primitive.mode != TINYGLTF_MODE_TRIANGLES) {
                return Fail(where + "primitives that are not triangle lists");
            }
            if (!primitive.targets.empty()) {
                return Fail(where + "morph targets");
            }
            // Any extension on a primitive is refused, whether the file requires it or not, since
            // its data would not be read here.
            if (!primitive.extensions.empty()) {
                return Fail(where + "compressed data (" + primitive.extensions.begin()->first +
                            ")");
            }
            // Only set 0 of joints and weights is read, so a second set would silently lose
            // influences.
            for (const auto& attribute : primitive.attributes) {
                if (attribute.first.rfind("JOINTS_", 0) == 0 && attribute.first != "JOINTS_0") {
                    return Fail(where + "more than four weights per vertex");
                }
                if (attribute.first.rfind("WEIGHTS_", 0) == 0 && attribute.first != "WEIGHTS_0") {
                    return Fail(where + "more than four weights per vertex");
                }
            }
            // Gives -1 for an absent attribute, which the read functions take as missing data.
            const auto find = [&](const char* name) {
                const auto it = primitive.attributes.find(name);
                return it == primitive.attributes.end() ? -1 : it->second;
            };
            std::vector<float> positions;
            if (!ReadFloats(find("POSITION"), TINYGLTF_TYPE_VEC3, 3, "positions", positions)) {
                return false;
            }
            const size_t count = positions.size() / 3;
            // The section keeps 16-bit indices. With at most 65535 vertices the highest index is
            // 65534, so the narrowing further down loses nothing.
            if (count > 65535) {
                return Fail(where + "more than 65535 vertices in a primitive");
            }
            std::vector<float> normals;
            std::vector<float> uvs;
            if (find("NORMAL") >= 0 &&
                (!ReadFloats(find("NORMAL"), TINYGLTF_TYPE_VEC3, 3, "normals", normals) ||
                 normals.size() != positions.size())) {
                // An empty error means that the read itself worked and the count is what differs;
                // otherwise the text from ReadFloats is kept, as it is more exact. The checks for
                // texture coordinates and skin weights do the same.
                return m_error.empty() ? Fail(where + "normals not one per vertex") : false;
            }
            if (find("TEXCOORD_0") >= 0 && (!ReadFloats(find("TEXCOORD_0"), TINYGLTF_TYPE_VEC2, 2,
                                                        "texture coordinates", uvs) ||
                                            uvs.size() != count * 2)) {
                return m_error.empty() ? Fail(where + "texture coordinates not one per vertex")
                                       : false;
            }
            std::vector<uint32_t> indices;
            if (!ReadIndices(primitive.indices, count, indices)) {
                return false;
            }
            // Skinning is set on the node in glTF, not on the mesh, so the nodes have to be
            // searched to know which vertex form this mesh needs.
            const size_t skinJoints = SkinJointCount(index);
            std::vector<uint8_t> weights;
            std::vector<uint32_t> bones;
            if (skinJoints > 0 && !ReadSkinWeights(find("JOINTS_0"), find("WEIGHTS_0"), count,
                                                   skinJoints, weights, bones)) {
                return m_error.empty() ? Fail(where + "a skinned mesh without vertex weights")
                                       : false;
            }
            // Eight floats per vertex: position in 0 to 2, normal in 3 to 5, texture coordinates
            // in 6 and 7. The zero fill provides the texture coordinates when the primitive has
            // none.
            std::vector<float> interleaved(count * 8, 0.0f);
            for (size_t v = 0; v < count; ++v) {
                float* vertex = interleaved.data() + v * 8;
                std::copy_n(positions.data() + v * 3, 3, vertex);
                if (normals.empty()) {
                    // Without normals each vertex gets (0, 1, 0), so that the normal is never of
                    // zero length for want of data.
                    vertex[4] = 1.0f;
                } else {
                    std::copy_n(normals.data() + v * 3, 3, vertex + 3);
                }
                if (!uvs.empty()) {
                    std::copy_n(uvs.data() + v * 2, 2, vertex + 6);
                }
            }
            const uint32_t section = AddObject(asset::kSectionKind);
            // A primitive without a material leaves the section's field as MakeObject made it.
            if (primitive.material >= 0) {
                if (static_cast<size_t>(primitive.material) >= m_materialObjects.size()) {
                    return Fail(where + "a material that is not there");
                }
                Payload(section).Set("material",
                                     m_materialObjects[static_cast<size_t>(primitive.material)]);
            }
            Payload(section).Set(
                "vertices", skinJoints > 0 ? PackSkinnedVertexBlock(interleaved, weights, bones)
                                           : PackVertexBlock(interleaved));
            Payload(section).Set("indices", std::vector<uint16_t>(indices.begin(), indices.end()));
            sections.push_back(section);
        }
        const uint32_t object = AddObject(asset::kMeshKind);
        Payload(object).Set("name", mesh.name);
        Payload(object).Set("sections", sections);
        m_meshObjects[index] = object;
        return true;
    }

    // Other projections, such as orthographic, make no object; a node that names such a camera
    // then refers to kNoRef. The angle and the distances are passed on as glTF gives them.
    void AddCamera(const tinygltf::Camera& camera, size_t index) {
        if (camera.type != "perspective") {
            return;
        }
        const uint32_t object = AddObject(asset::kCameraKind);
        // This reference stays valid because no object is added before the function ends.
        asset::Record& payload = Payload(object);
        payload.Set("name", camera.name);
        // glTF cameras look down their node's -z.
        payload.Set("from", std::vector<float>{0, 0, 0, 1});
        payload.Set("focus", std::vector<float>{0, 0, -1, 1});
        payload.Set("fov", static_cast<float>(camera.perspective.yfov));
        payload.Set("near", static_cast<float>(camera.perspective.znear));
        payload.Set("far", static_cast<float>(camera.perspective.zfar));
        m_cameraObjects[index] = object;
    }

    // Gives the local transform as 16 floats in column order, the order glTF uses as well, so a
    // matrix in the file is taken over as it is. Otherwise it is built from translation, rotation
    // and scale, each falling back to its neutral value when absent.
    static std::vector<float> NodeMatrix(const tinygltf::Node& node) {
        if (node.matrix.size() == 16) {
            return std::vector<float>(node.matrix.begin(), node.matrix.end());
        }
        double t[3] = {0, 0, 0};
        double q[4] = {0, 0, 0, 1};
        double s[3] = {1, 1, 1};
        if (node.translation.size() == 3) {
            std::copy_n(node.translation.begin(), 3, t);
        }
        if (node.rotation.size() == 4) {
            std::copy_n(node.rotation.begin(), 4, q);
        }
        if (node.scale.size() == 3) {
            std::copy_n(node.scale.begin(), 3, s);
        }
        // A glTF rotation is a quaternion with w last. The formula below expects it to be of unit
        // length and does not normalise it.
        const double x = q[0], y = q[1], z = q[2], w = q[3];
        // Columns of the rotation, each scaled; translation in elements 12 to 14.
        const double r[9] = {
            1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
            2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
            2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
        std::vector<float> m(16, 0.0f);
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 3; ++row) {
                // Each column is multiplied by its own scale, so scaling comes before rotation.
                // With no rotation and a scale of (2, 1, 1) element 0 becomes 2, while elements 5
                // and 10 stay 1.
                m[static_cast<size_t>(column * 4 + row)] =
                    static_cast<float>(r[column * 3 + row] * s[column]);
            }
        }
        m[12] = static_cast<float>(t[0]);
        m[13] = static_cast<float>(t[1]);
        m[14] = static_cast<float>(t[2]);
        m[15] = 1.0f;
        return m;
    }

    // The node's local translation, rotation and scale; a matrix is taken apart.
    static void NodeParts(const tinygltf::Node& node, float (&t)[3], float (&q)[4],
                          float (&sc)[3]) {
        // Goes through the matrix in both cases, so that nodes given as parts and nodes given as a
        // matrix share one way. The scale of an axis is the length of its column, and dividing by
        // it leaves the rotation.
        const std::vector<float> m = NodeMatrix(node);
        float r[3][3];
        for (int c = 0; c < 3; ++c) {
            t[c] = m[static_cast<size_t>(12 + c)];
            sc[c] =
                std::sqrt(m[static_cast<size_t>(c * 4)] * m[static_cast<size_t>(c * 4)] +
                          m[static_cast<size_t>(c * 4 + 1)] * m[static_cast<size_t>(c * 4 + 1)] +
                          m[static_cast<size_t>(c * 4 + 2)] * m[static_cast<size_t>(c * 4 + 2)]);
            for (int row = 0; row < 3; ++row) {
                // r[row][c]: column c of the rotation.
                r[row][c] = sc[c] > 0.0f ? m[static_cast<size_t>(c * 4 + row)] / sc[c]
                                         : (row == c ? 1.0f : 0.0f);
            }
        }
        // A rotation given by the file is taken directly, which avoids the rounding of a trip
        // through the matrix. NodeMatrix prefers the matrix when both are there, so this has to do
        // so too.
        if (node.rotation.size() == 4 && node.matrix.size() != 16) {
            for (int i = 0; i < 4; ++i) {
                q[i] = static_cast<float>(node.rotation[static_cast<size_t>(i)]);
            }
            return;
        }
        // The usual conversion of a rotation matrix to a quaternion. For the identity the trace is
        // 3, k is 0.5 / 2 = 0.25, w is 1 and the rest is 0.
        const float trace = r[0][0] + r[1][1] + r[2][2];
        if (trace > 0.0f) {
            const float k = 0.5f / std::sqrt(trace + 1.0f);
            q[3] = 0.25f / k;
            q[0] = (r[2][1] - r[1][2]) * k;
            q[1] = (r[0][2] - r[2][0]) * k;
            q[2] = (r[1][0] - r[0][1]) * k;
        } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
            const float k = 2.0f * std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]);
            q[3] = (r[2][1] - r[1][2]) / k;
            q[0] = 0.25f * k;
            q[1] = (r[0][1] + r[1][0]) / k;
            q[2] = (r[0][2] + r[2][0]) / k;
        } else if (r[1][1] > r[2][2]) {
            const float k = 2.0f * std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]);
            q[3] = (r[0][2] - r[2][0]) / k;
            q[0] = (r[0][1] + r[1][0]) / k;
            q[1] = 0.25f * k;
            q[2] = (r[1][2] + r[2][1]) / k;
        } else {
            const float k = 2.0f * std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]);
            q[3] = (r[1][0] - r[0][1]) / k;
            q[0] = (r[0][2] + r[2][0]) / k;
            q[1] = (r[1][2] + r[2][1]) / k;
            q[2] = 0.25f * k;
        }
    }

    // Finds how the records of a list field are laid out, for MakeRecord. The reference leads into
    // the object's kind, not into the object, so it stays usable while more objects are added. An
    // unknown name gives an empty layout.
    const asset::FieldSpec& ListLayout(uint32_t object, std::string_view name) {
        for (const asset::FieldSpec& field : m_out.objects[object].kind->fields) {
            if (field.name == name) {
                return field;
            }
        }
        static const asset::FieldSpec none;
        return none;
    }

    // One skeleton and one skin binding per glTF skin. The joints become bones, every one
    // after its parent joint; the binding maps the skin's joint numbers to bones.
    bool AddSkins() {
        // glTF nodes list their children only, so the way upwards is worked out once for all
        // skins. -1 marks a node without a parent.
        std::vector<int> parents(m_model.nodes.size(), -1);
        for (size_t n = 0; n < m_model.nodes.size(); ++n) {
            for (const int child : m_model.nodes[n].children) {
                if (child >= 0 && static_cast<size_t>(child) < parents.size()) {
                    parents[static_cast<size_t>(child)] = static_cast<int>(n);
                }
            }
        }
        for (size_t s = 0; s < m_model.skins.size(); ++s) {
            const tinygltf::Skin& skin = m_model.skins[s];
            const std::vector<int>& joints = skin.joints;
            // The binding's "boneMap" keeps bone numbers in 16 bits, so the count is limited
            // before any number is given out.
            if (joints.empty() || joints.size() > 65535) {
                return Fail("a skin of no joints, or of too many");
            }
            for (size_t j = 0; j < joints.size(); ++j) {
                if (joints[j] < 0 || static_cast<size_t>(joints[j]) >= m_model.nodes.size()) {
                    return Fail("a skin joint that is not a node");
                }
                // Searches the joints before this one. A repeated node would become two bones,
                // while the lookups by node below and in AddClips find just the first.
                if (std::find(joints.begin(), joints.begin() + static_cast<long>(j), joints[j]) !=
                    joints.begin() + static_cast<long>(j)) {
                    return Fail("a skin whose joints repeat");
                }
            }
            // Each joint's nearest ancestor among the joints (its place in the list), or -1.
            std::vector<int32_t> parentJoint(joints.size(), -1);
            // Nodes between two joints that are not joints themselves are stepped over: for hip,
            // helper, knee with only hip and knee in the list, the parent of the knee is the hip.
            for (size_t j = 0; j < joints.size(); ++j) {
                size_t steps = 0;
                for (int a = parents[static_cast<size_t>(joints[j])]; a >= 0 && parentJoint[j] < 0;
                     a = parents[static_cast<size_t>(a)]) {
                    // A chain without a loop has fewer ancestors than there are nodes, so more
                    // steps mean a loop. The walk stops at the first joint it meets, so a loop
                    // that runs through joints gets past this and is caught by the ordering below.
                    if (++steps > m_model.nodes.size()) {
                        return Fail("nodes that are their own ancestors");
                    }
                    const auto it = std::find(joints.begin(), joints.end(), a);
                    if (it != joints.end()) {
                        parentJoint[j] = static_cast<int32_t>(it - joints.begin());
                    }
                }
            }
            // Joints ordered so that an ancestor joint comes first.
            std::vector<size_t> order;
            std::vector<int32_t> boneOf(joints.size(), -1);
            // Goes over the joints repeatedly and numbers those whose parent already has a bone.
            // With parents {2, 0, -1} the first pass takes joint 2 and the second takes 0 and 1,
            // so `order` is {2, 0, 1} and `boneOf` is {1, 2, 0}.
            while (order.size() < joints.size()) {
                const size_t before = order.size();
                for (size_t j = 0; j < joints.size(); ++j) {
                    if (boneOf[j] < 0 &&
                        (parentJoint[j] < 0 || boneOf[static_cast<size_t>(parentJoint[j])] >= 0)) {
                        boneOf[j] = static_cast<int32_t>(order.size());
                        order.push_back(j);
                    }
                }
                // A pass that adds nothing would repeat forever; it happens when the joints left
                // are each other's ancestors.
                if (order.size() == before) {
                    return Fail("nodes that are their own ancestors");
                }
            }
            const uint32_t skeleton = AddObject(asset::kSkeletonKind);
            Payload(skeleton).Set("name", skin.name);
            const asset::FieldSpec& boneLayout = ListLayout(skeleton, "bones");
            std::vector<asset::Record> bones;
            // Stored in bone order, so that a bone's number is its place in the list. AddClips
            // relies on this when it looks up a rest pose.
            for (const size_t j : order) {
                const tinygltf::Node& node = m_model.nodes[static_cast<size_t>(joints[j])];
                asset::Record bone = asset::MakeRecord(boneLayout.fields);
                float t[3], q[4], sc[3];
                NodeParts(node, t, q, sc);
                const int32_t parentBone =
                    parentJoint[j] < 0 ? -1 : boneOf[static_cast<size_t>(parentJoint[j])];
                bone.Set("name", node.name);
                bone.Set("parent", parentBone);
                bone.Set("translation", std::vector<float>(t, t + 3));
                bone.Set("rotation", std::vector<float>(q, q + 4));
                bone.Set("scale", std::vector<float>(sc, sc + 3));
                bones.push_back(std::move(bone));
            }
            Payload(skeleton).Set("bones", std::move(bones));
            m_skeletonObjects.push_back(skeleton);
            // Added together with the skeleton above, so entry n of both lists belongs to the same
            // skin.
            m_skinJoints.push_back({joints, boneOf});

            // These stay in the skin's joint order, the same order as "boneMap" and as the joint
            // numbers in the vertices; they are not rearranged into bone order.
            std::vector<float> inverseBinds;
            if (skin.inverseBindMatrices >= 0) {
                if (!ReadFloats(skin.inverseBindMatrices, TINYGLTF_TYPE_MAT4, 16,
                                "inverse bind matrices", inverseBinds)) {
                    return false;
                }
                if (inverseBinds.size() != joints.size() * 16) {
                    return Fail("inverse bind matrices not one per joint");
                }
            } else {
                // Without matrices in the file each joint gets the identity, which is what glTF
                // prescribes.
                for (size_t j = 0; j < joints.size(); ++j) {
                    inverseBinds.insert(inverseBinds.end(),
                                        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
                }
            }
            // The binding names one mesh: that of the first node that uses this skin.
            int mesh = -1;
            for (const tinygltf::Node& node : m_model.nodes) {
                if (node.skin == static_cast<int>(s) && node.mesh >= 0 &&
                    static_cast<size_t>(node.mesh) < m_meshObjects.size()) {
                    mesh = node.mesh;
                    break;
                }
            }
            // A skin that no node puts on a mesh keeps its skeleton, which clips may still move,
            // but gets no binding.
            if (mesh < 0) {
                continue;
            }
            const uint32_t binding = AddObject(asset::kSkinKind);
            Payload(binding).Set("mesh", m_meshObjects[static_cast<size_t>(mesh)]);
            Payload(binding).Set("skeleton", skeleton);
            std::vector<uint16_t> boneMap;
            for (const int32_t bone : boneOf) {
                boneMap.push_back(static_cast<uint16_t>(bone));
            }
            Payload(binding).Set("boneMap", std::move(boneMap));
            Payload(binding).Set("inverseBinds", std::move(inverseBinds));
            m_skinObjects.push_back(binding);
        }
        return true;
    }

    // A channel's key times and values (`width` floats each); cubic-spline keys keep their
    // values and lose their tangents.
    bool ReadChannel(const tinygltf::Animation& animation,
                     const tinygltf::AnimationChannel& channel, size_t width,
                     std::vector<float>& times, std::vector<float>& values, bool& step) {
        if (channel.sampler < 0 ||
            static_cast<size_t>(channel.sampler) >= animation.samplers.size()) {
            return Fail("an animation channel without a sampler");
        }
        const tinygltf::AnimationSampler& sampler =
            animation.samplers[static_cast<size_t>(channel.sampler)];
        if (!ReadFloats(sampler.input, TINYGLTF_TYPE_SCALAR, 1, "key times", times) ||
            !ReadFloats(sampler.output, width == 4 ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, width,
                        "key values", values)) {
            return false;
        }
        // Any interpolation other than "STEP" is treated as linear by Sample, and that includes
        // cubic-spline keys once their tangents are dropped.
        step = sampler.interpolation == "STEP";
        if (sampler.interpolation == "CUBICSPLINE") {
            if (values.size() != times.size() * width * 3) {
                return Fail("cubic-spline keys not three per time");
            }
            std::vector<float> kept;
            // A cubic-spline key holds an incoming tangent, the value and an outgoing tangent. For
            // k = 1 and a width of 3 the value is at elements 12 to 14, from (3 * 1 + 1) * 3 up to
            // (3 * 1 + 2) * 3.
            for (size_t k = 0; k < times.size(); ++k) {
                kept.insert(kept.end(), values.begin() + static_cast<long>((3 * k + 1) * width),
                            values.begin() + static_cast<long>((3 * k + 2) * width));
            }
            values = std::move(kept);
        }
        // Comes after the tangents are gone, so that one test serves all interpolations. Sample
        // needs at least one key, hence the refusal of an empty channel.
        if (values.size() != times.size() * width || times.empty()) {
            return Fail("animation keys not one value per time");
        }
        for (size_t k = 1; k < times.size(); ++k) {
            // Sample divides by the difference of neighbouring times, so equal ones are refused as
            // well. The negated comparison also refuses a time that is not a number.
            if (!(times[k] > times[k - 1])) {
                return Fail("animation key times that do not rise");
            }
        }
        return true;
    }

    // Value of a channel at `time`, held at the first key before the channel starts and at the
    // last one after it ends. It needs what ReadChannel checks: at least one key, rising times and
    // `width` values per key. `out` must have room for `width` floats.
    static void Sample(const std::vector<float>& times, const std::vector<float>& values,
                       size_t width, bool step, float time, float* out) {
        size_t k = 0;
        while (k + 1 < times.size() && times[k + 1] <= time) {
            ++k;
        }
        const float* a = values.data() + k * width;
        if (step || k + 1 >= times.size() || time <= times[k]) {
            std::copy_n(a, width, out);
            return;
        }
        const float* b = a + width;
        // The share of the way from key k to the next one: with keys at 0 and 2 holding 10 and 20,
        // time 0.5 gives f = 0.25 and the value 12.5.
        const float f = (time - times[k]) / (times[k + 1] - times[k]);
        float sign = 1.0f;
        // q and -q are the same rotation. A negative dot product means that the stored form of the
        // second key is the far one, so it is negated before mixing.
        if (width == 4 && a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] < 0.0f) {
            sign = -1.0f; // the shorter way round
        }
        float length = 0.0f;
        for (size_t i = 0; i < width; ++i) {
            out[i] = a[i] + (sign * b[i] - a[i]) * f;
            length += out[i] * out[i];
        }
        // A mix of two unit quaternions is shorter than 1: halfway between (1, 0, 0, 0) and (0, 0,
        // 0, 1) lies (0.5, 0, 0, 0.5), with a squared length of 0.5. Dividing by the root makes it
        // a rotation again.
        if (width == 4 && length > 0.0f) {
            for (size_t i = 0; i < 4; ++i) {
                out[i] /= std::sqrt(length);
            }
        }
    }

    // One clip per glTF animation, with a bone track for each joint of the first skin that the
    // animation moves: keys at every time any of its channels has.
    bool AddClips() {
        std::vector<uint32_t> clips;
        for (const tinygltf::Animation& animation : m_model.animations) {
            struct Paths {
                std::vector<float> times[3];
                std::vector<float> values[3];
                bool step[3] = {false, false, false};
            };
            // Channels of one bone may be scattered over the animation, so they are gathered here
            // by bone. Index 0 of the arrays is translation, 1 rotation and 2 scale.
            std::vector<std::pair<uint32_t, Paths>> moved; // bone, its channels
            for (const tinygltf::AnimationChannel& channel : animation.channels) {
                int path = -1;
                if (channel.target_path == "translation") {
                    path = 0;
                } else if (channel.target_path == "rotation") {
                    path = 1;
                } else if (channel.target_path == "scale") {
                    path = 2;
                } else if (channel.target_path == "weights") {
                    return Fail("morph targets (animated weights)");
                }
                // Channels with another target path are passed over, and so are all of them when
                // the file has no skin.
                if (path < 0 || m_skinJoints.empty()) {
                    continue;
                }
                const auto& [joints, boneOf] = m_skinJoints.front();
                const auto joint = std::find(joints.begin(), joints.end(), channel.target_node);
                // A channel that moves a node outside the first skin has no bone to go to and is
                // left out.
                if (joint == joints.end()) {
                    continue;
                }
                const auto bone =
                    static_cast<uint32_t>(boneOf[static_cast<size_t>(joint - joints.begin())]);
                auto entry = std::find_if(moved.begin(), moved.end(),
                                          [&](const auto& m) { return m.first == bone; });
                if (entry == moved.end()) {
                    moved.emplace_back(bone, Paths{});
                    // Looked up again after the insertion, which can move the elements and make
                    // older iterators invalid.
                    entry = moved.end() - 1;
                }
                const auto p = static_cast<size_t>(path);
                if (!ReadChannel(animation, channel, path == 1 ? 4 : 3, entry->second.times[p],
                                 entry->second.values[p], entry->second.step[p])) {
                    return false;
                }
            }
            // An animation that moves none of the bones makes no clip. Past this point at least
            // one skin exists, so the calls to front() below have something to return.
            if (moved.empty()) {
                continue;
            }
            const uint32_t clip = AddObject(asset::kClipKind);
            const asset::FieldSpec& trackLayout = ListLayout(clip, "boneTracks");
            // Fetched after AddObject, because growing the object list can invalidate references
            // into it. The skeleton has at least one bone, as AddSkins refuses a skin without
            // joints.
            const asset::Record* bones =
                &Payload(m_skeletonObjects.front()).Records("bones").front();
            float duration = 0.0f;
            uint32_t frames = 0;
            std::vector<asset::Record> tracks;
            // Puts the tracks in rising bone order, whatever the order of the channels in the
            // file.
            std::sort(moved.begin(), moved.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [bone, paths] : moved) {
                // All parts of a key share one time, so the channels' times are merged:
                // translation keys at 0 and 1 and rotation keys at 0 and 0.5 give a track with
                // keys at 0, 0.5 and 1. Only times that are exactly equal fall together.
                std::vector<float> times;
                for (const std::vector<float>& pathTimes : paths.times) {
                    times.insert(times.end(), pathTimes.begin(), pathTimes.end());
                }
                std::sort(times.begin(), times.end());
                times.erase(std::unique(times.begin(), times.end()), times.end());
                const asset::Record& rest = bones[bone];
                std::vector<float> keys;
                for (const float time : times) {
                    // Starts from the bone's rest pose, so a part that the animation does not move
                    // keeps its resting value instead of becoming zero.
                    float t[3], q[4], sc[3];
                    std::copy_n(rest.F32s("translation").data(), 3, t);
                    std::copy_n(rest.F32s("rotation").data(), 4, q);
                    std::copy_n(rest.F32s("scale").data(), 3, sc);
                    float* parts[3] = {t, q, sc};
                    for (size_t p = 0; p < 3; ++p) {
                        if (!paths.times[p].empty()) {
                            Sample(paths.times[p], paths.values[p], p == 1 ? 4 : 3, paths.step[p],
                                   time, parts[p]);
                        }
                    }
                    // Eleven floats per key: the time, three of translation, four of rotation with
                    // w last, three of scale.
                    keys.insert(keys.end(), {time, t[0], t[1], t[2], q[0], q[1], q[2], q[3], sc[0],
                                             sc[1], sc[2]});
                    duration = std::max(duration, time);
                }
                // The frame count is the number of keys in the clip's longest track, not a rate or
                // a duration.
                frames = std::max(frames, static_cast<uint32_t>(times.size()));
                asset::Record track = asset::MakeRecord(trackLayout.fields);
                track.Set("bone", bone);
                track.Set("keys", std::move(keys));
                tracks.push_back(std::move(track));
            }
            Payload(clip).Set("name", animation.name);
            Payload(clip).Set("duration", duration);
            Payload(clip).Set("frames", frames);
            Payload(clip).Set("boneTracks", std::move(tracks));
            clips.push_back(clip);
        }
        // Without skins no channel found a bone, so there are no clips to hold either and the
        // container is left out.
        if (m_skeletonObjects.empty()) {
            return true;
        }
        // One container refers to all skeletons, clips and bindings; it comes last because it
        // needs their indices.
        const uint32_t container = AddObject(asset::kAnimationKind);
        Payload(container).Set("skeletons", m_skeletonObjects);
        Payload(container).Set("clips", clips);
        Payload(container).Set("skins", m_skinObjects);
        return true;
    }

    // Adds a node and then its children, depth first. "parent" is a place in `records`, not a glTF
    // node number, so a parent always stands before its children; -1 marks a root. AddScene must
    // have sized m_nodeAdded first.
    bool AddNode(int index, int32_t parent, int depth, std::vector<asset::Record>& records,
                 const asset::FieldSpec& layout) {
        if (index < 0 || static_cast<size_t>(index) >= m_model.nodes.size()) {
            return Fail("a node that is not there");
        }
        // A node reached twice (under two parents, or its own ancestor) would be copied, or
        // copied without end.
        if (depth > 256 || m_nodeAdded[static_cast<size_t>(index)]) {
            return Fail("a node under two parents");
        }
        // Marked before the children are visited, so that a loop leading back here is caught.
        m_nodeAdded[static_cast<size_t>(index)] = true;
        const tinygltf::Node& node = m_model.nodes[static_cast<size_t>(index)];
        asset::Record record = asset::MakeRecord(layout.fields);
        record.Set("name", node.name);
        record.Set("parent", parent);
        record.Set("transform", NodeMatrix(node));
        // A record refers to one object; for a node with both, the mesh wins over the camera. The
        // node's skin is not stored here, since the binding from AddSkins names the mesh.
        if (node.mesh >= 0 && static_cast<size_t>(node.mesh) < m_meshObjects.size()) {
            record.Set("object", m_meshObjects[static_cast<size_t>(node.mesh)]);
        } else if (node.camera >= 0 && static_cast<size_t>(node.camera) < m_cameraObjects.size()) {
            record.Set("object", m_cameraObjects[static_cast<size_t>(node.camera)]);
        }
        // Taken before the push, so it is the place the record will get. A number is passed down
        // rather than a reference because `records` grows during the recursion.
        const auto self = static_cast<int32_t>(records.size());
        records.push_back(std::move(record));
        for (const int child : node.children) {
            if (!AddNode(child, self, depth + 1, records, layout)) {
                return false;
            }
        }
        return true;
    }

    bool AddScene() {
        // A glTF file may hold nothing but meshes or materials; that is a success without a scene
        // object.
        if (m_model.scenes.empty()) {
            return true;
        }
        // One scene is imported: the default one when it is named and exists, otherwise the first.
        const size_t sceneIndex =
            m_model.defaultScene >= 0 &&
                    static_cast<size_t>(m_model.defaultScene) < m_model.scenes.size()
                ? static_cast<size_t>(m_model.defaultScene)
                : 0;
        const tinygltf::Scene& scene = m_model.scenes[sceneIndex];
        const uint32_t object = AddObject(asset::kSceneKind);
        const asset::FieldSpec* layout = nullptr;
        for (const asset::FieldSpec& field : m_out.objects[object].kind->fields) {
            if (field.name == "nodes") {
                layout = &field;
            }
        }
        std::vector<asset::Record> records;
        m_nodeAdded.assign(m_model.nodes.size(), false);
        for (const int root : scene.nodes) {
            if (!AddNode(root, -1, 0, records, *layout)) {
                return false;
            }
        }
        // The payload is looked up by index here and the list is moved in at the end, once all
        // nodes have been added.
        Payload(object).Set("name", scene.name);
        Payload(object).Set("nodes", std::move(records));
        return true;
    }

    const asset::KindRegistry& m_registry;
    const tinygltf::Model& m_model;
    // Only appended to during a run, since the lists below keep indices into its objects.
    asset::AssetFile& m_out;
    std::string& m_error;
    // For this list and the next two, the place is the glTF number and the value the index in
    // m_out.objects, or kNoRef where no object was made.
    std::vector<uint32_t> m_materialObjects;
    std::vector<uint32_t> m_meshObjects;
    std::vector<uint32_t> m_cameraObjects;
    // One mark per glTF node, reset by AddScene.
    std::vector<bool> m_nodeAdded;
    std::vector<uint32_t> m_skeletonObjects;
    // May be shorter than m_skeletonObjects, as a skin without a mesh adds no binding, so the two
    // cannot be matched by place.
    std::vector<uint32_t> m_skinObjects;
    // Per skin: its joints' nodes and the bone each became.
    std::vector<std::pair<std::vector<int>, std::vector<int32_t>>> m_skinJoints;
};

} // namespace

// `folder` is where relative file names in the glTF are looked for, and side files outside it are
// refused. On success `out` holds the objects and `materials` their descriptions.
bool ImportGltfBytes(const asset::KindRegistry& registry, const uint8_t* data, size_t size,
                     const std::string& folder, asset::AssetFile& out,
                     std::vector<ImportedMaterialFile>& materials, std::string& error) {
    out.objects.clear();
    materials.clear();
    SourceFolder source;
    std::error_code failure;
    source.folder = std::filesystem::weakly_canonical(std::filesystem::path(folder), failure);
    if (failure) {
        error = "cannot use the folder " + folder;
        return false;
    }
    // The loader takes the length as an unsigned int; a larger size would be cut short by the cast
    // below.
    if (size > std::numeric_limits<unsigned int>::max()) {
        error = "refused: a file of more than 4 GB";
        return false;
    }
    tinygltf::TinyGLTF loader;
    // The loader keeps the address of `source` for its callbacks, so `source` has to live until
    // loading is done.
    loader.SetFsCallbacks({GltfFileExists, GltfExpandPath, GltfReadFile, GltfWriteFile, &source});
    loader.SetImageLoader(KeepImageUndecoded, nullptr);
    tinygltf::Model model;
    std::string loadError;
    std::string warning;
    // The binary container opens with its magic word; anything else is read as JSON.
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    const auto length = static_cast<unsigned int>(size);
    // Absolute, so that a relative name is always looked for in the source folder first.
    const std::string base = source.folder.string();
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(&model, &loadError, &warning, data, length, base)
               : loader.LoadASCIIFromString(&model, &loadError, &warning,
                                            reinterpret_cast<const char*>(data), length, base);
    // Tested before `loaded`: a refused file stops the import even if the loader carried on
    // without it, and its own message would only say that the file is missing.
    if (!source.refused.empty()) {
        error = "refused: " + source.refused;
        return false;
    }
    if (!loaded) {
        error = loadError.empty() ? "not a glTF 2.0 file" : loadError;
        return false;
    }
    Importer importer(registry, model, out, error);
    // The descriptions are made from the finished objects, so they come after Run and are skipped
    // when it fails.
    if (!importer.Run() || !MaterialDescriptions(out, materials, error)) {
        // Either step may have left part of its result behind, so both outputs are emptied.
        out.objects.clear();
        materials.clear();
        if (error.empty()) {
            error = "refused";
        }
        return false;
    }
    return true;
}

// The folder is taken from the resolved path, so for a link to a glTF file the side files are
// looked for beside the file it leads to.
bool ImportGltf(const asset::KindRegistry& registry, const std::string& path, asset::AssetFile& out,
                std::vector<ImportedMaterialFile>& materials, std::string& error) {
    out.objects.clear();
    materials.clear();
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    std::error_code failure;
    const std::filesystem::path folder =
        std::filesystem::weakly_canonical(std::filesystem::path(path), failure).parent_path();
    // One test after reading is enough: a stream that failed to open stays in its failed state and
    // gives no bytes.
    if (!in || failure) {
        error = "cannot read " + path;
        return false;
    }
    return ImportGltfBytes(registry, bytes.data(), bytes.size(), folder.string(), out, materials,
                           error);
}
