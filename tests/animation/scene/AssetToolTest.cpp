/*
 * Checks the asset tool from source to result: authoring XML or glTF text goes in, and the tests
 * compare the resulting bytes, objects or error text with expected ones. CompileAssetXml turns XML
 * straight into bytes, ImportGltf fills an AssetFile that WriteAsset turns into bytes, and
 * ReadAsset brings bytes back for inspection. Objects refer to one another by index into the
 * file's object list, so the order in which a source adds them decides many expected values. A
 * refusal shows as an empty byte vector or false, with an error text that most refusal tests
 * search for a telling part. Helpers that check as they go record a failure and carry on, because
 * they return values to the test.
 */
#include "animation/scene/FastMeshGeometry.h"
#include "platform/asset/AssetFile.h"
#include "tools/assetc/AssetCompiler.h"
#include "tools/assetc/GltfImport.h"
#include "tools/assetc/MeshPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace asset = amv::asset;

// Looks up a field by name so that MakeRecord can be given the nested fields of a list. The kind
// must be registered, since the result of Find is dereferenced at once. The returned reference
// points into the shared registry and stays usable for as long as the registry does.
const asset::FieldSpec& ListOf(std::string_view kind, std::string_view field) {
    for (const asset::FieldSpec& fieldSpec : asset::KindRegistry::Shared().Find(kind)->fields) {
        if (fieldSpec.name == field) {
            return fieldSpec;
        }
    }
    // Static, so that the reference returned for an unknown field name outlives the call.
    static const asset::FieldSpec none;
    return none;
}

// Every standard kind, each field given a value that is not its empty one where the checks
// allow it.
asset::AssetFile AllKinds() {
    const asset::KindRegistry& kinds = asset::KindRegistry::Shared();
    asset::AssetFile file;
    // Returns a reference into file.objects, which the next push_back may move. Finish setting one
    // object before calling add again, as the code below does throughout.
    auto add = [&](std::string_view kind) -> asset::Record& {
        file.objects.push_back(asset::MakeObject(kinds, kind));
        return file.objects.back().payload;
    };
    // The trailing numbers are the objects' positions, and the references below are written as
    // these literal numbers. Inserting or reordering an add call means renumbering them, and also
    // the index 7 that WhatTheFormCannotHoldIsRefused uses.
    asset::Record& material = add("material"); // 0
    // Holds the characters that XML must escape, so a writer that copies text unescaped yields a
    // file that does not parse or reads back differently.
    material.Set("name", std::string("Bark & \"moss\" <old>"));
    // Values that a careless number format loses: the sign of minus zero, a very small number and
    // one close to the largest float. Minus zero equals zero as a float, so it takes the byte
    // comparison in the test to notice a lost sign.
    material.Set("colour", std::vector<float>{0.1f, -0.0f, 1e-30f, 3.4e38f});
    asset::Record& section = add("section"); // 1
    section.Set("material", uint32_t{0});
    // Bytes at both ends of the range and on either side of the sign bit, to catch a signed
    // conversion. They are not a packed vertex block, so this section suits the round trip but not
    // CheckPackedBlock.
    section.Set("vertices", std::vector<uint8_t>{0, 0x7f, 0x80, 0xff});
    section.Set("indices", std::vector<uint16_t>{0, 65535, 7});
    // The largest 32-bit value, which a parser going through a signed int would not bring back.
    section.Set("subMaterial", uint32_t{4294967295u});
    section.Set("mapping", std::vector<uint8_t>{1});
    section.Set("colours", std::vector<uint32_t>{0xff00ff00u, 0});
    // The same section twice: a repeated reference has to stay repeated and must not be merged.
    add("mesh").Set("sections", std::vector<uint32_t>{1, 1}); // 2
    asset::Record& skeleton = add("skeleton");                // 3
    const asset::FieldSpec& bones = ListOf("skeleton", "bones");
    std::vector<asset::Record> boneList;
    // Bone 0 is the root, bones 1 and 2 hang under it and bone 3 under bone 2, so a parent
    // precedes its children here.
    for (const int32_t parent : {-1, 0, 0, 2}) {
        asset::Record bone = asset::MakeRecord(bones.fields);
        bone.Set("name", "b" + std::to_string(boneList.size()));
        bone.Set("parent", parent);
        // A quarter turn about y as x, y, z, w: the sine and cosine of 45 degrees are both about
        // 0.7071.
        bone.Set("rotation", std::vector<float>{0, 0.70710677f, 0, 0.70710677f});
        boneList.push_back(bone);
    }
    skeleton.Set("bones", boneList);
    asset::Record slot = asset::MakeRecord(ListOf("skeleton", "floatSlots").fields);
    slot.Set("name", std::string("ears"));
    slot.Set("value", 0.25f);
    skeleton.Set("floatSlots", std::vector<asset::Record>{slot});
    asset::Record& skin = add("skin"); // 4
    skin.Set("mesh", uint32_t{2});
    skin.Set("skeleton", uint32_t{3});
    skin.Set("boneMap", std::vector<uint16_t>{3, 0});
    // One third has no exact binary or short decimal form, so the text needs up to nine
    // significant digits for the same float to come back.
    skin.Set("inverseBinds", std::vector<float>(16, 1.0f / 3.0f));
    asset::Record& attachment = add("attachment"); // 5
    attachment.Set("bone", int32_t{-5});
    // Points forward to the camera, which is added two objects later. The authoring form must
    // therefore resolve references to objects that follow the one naming them.
    attachment.Set("object", uint32_t{7});
    asset::Record& clip = add("clip"); // 6
    clip.Set("duration", 2.5f);
    asset::Record track = asset::MakeRecord(ListOf("clip", "boneTracks").fields);
    // Eleven floats make one key: time, three of translation, four of rotation and three of scale,
    // the layout that GltfImportBuildsSkeletonsSkinsAndClips spells out.
    track.Set("keys", std::vector<float>(11, -1.5f));
    clip.Set("boneTracks", std::vector<asset::Record>{track, track});
    asset::Record note = asset::MakeRecord(ListOf("clip", "annotations").fields);
    // XML parsers turn a bare tab inside an attribute into a space, so the tab survives only if
    // the writer escapes it or puts the text elsewhere.
    note.Set("text", std::string("step\tleft"));
    clip.Set("annotations", std::vector<asset::Record>{note});
    asset::Record& camera = add("camera"); // 7
    camera.Set("fov", 1.2f);
    camera.Set("up", std::vector<float>{0, 1, 0, 0});
    asset::Record& animation = add("animation"); // 8
    animation.Set("skeletons", std::vector<uint32_t>{3});
    animation.Set("clips", std::vector<uint32_t>{6});
    animation.Set("skins", std::vector<uint32_t>{4});
    animation.Set("attachments", std::vector<uint32_t>{5});
    asset::Record& scene = add("scene"); // 9
    const asset::FieldSpec& nodes = ListOf("scene", "nodes");
    asset::Record root = asset::MakeRecord(nodes.fields);
    asset::Record child = asset::MakeRecord(nodes.fields);
    child.Set("parent", int32_t{0});
    child.Set("object", uint32_t{2});
    // These nested lists are reached by position, not by name: field 4 of a node is its
    // attributes, field 1 of a group its values and field 5 of a node its keys. Reordering the
    // node fields in the registry breaks this code.
    asset::Record group = asset::MakeRecord(nodes.fields[4].fields);
    group.Set("group", std::string("EdgeVectorInfo"));
    asset::Record value = asset::MakeRecord(nodes.fields[4].fields[1].fields);
    value.Set("numbers", std::vector<float>{1, 2, 3, 0});
    group.Set("values", std::vector<asset::Record>{value});
    child.Set("attributes", std::vector<asset::Record>{group});
    asset::Record key = asset::MakeRecord(nodes.fields[5].fields);
    key.Set("time", 0.5f);
    child.Set("keys", std::vector<asset::Record>{key});
    // The root keeps its default values, so the round trip also covers fields nobody set.
    scene.Set("nodes", std::vector<asset::Record>{root, child});
    return file;
}

// Takes two ways to the same bytes: the file written directly, and the file written as XML and
// compiled again. Comparing bytes instead of objects also catches differences that compare equal
// as values, and any change in object order.
TEST(AssetToolTest, EveryKindSurvivesTheAuthoringForm) {
    const asset::KindRegistry& kinds = asset::KindRegistry::Shared();
    const asset::AssetFile original = AllKinds();
    std::string error;
    const std::vector<uint8_t> binary = asset::WriteAsset(kinds, original, &error);
    ASSERT_FALSE(binary.empty()) << error;

    std::string xml;
    ASSERT_TRUE(WriteAssetXml(original, xml, error)) << error;
    const std::vector<uint8_t> compiled = CompileAssetXml(kinds, xml, error);
    ASSERT_FALSE(compiled.empty()) << error << "\n" << xml;
    EXPECT_EQ(compiled, binary) << xml;
}

// Covers both directions: a value the XML writer has no text for, and XML texts the compiler
// cannot turn into a file.
TEST(AssetToolTest, WhatTheFormCannotHoldIsRefused) {
    const asset::KindRegistry& kinds = asset::KindRegistry::Shared();
    asset::AssetFile file = AllKinds();
    // Object 7 is the camera of AllKinds. Infinity has no form in the XML, and the error has to
    // name the field so that an author can find it.
    file.objects[7].payload.Set("fov", std::numeric_limits<float>::infinity());
    std::string xml;
    std::string error;
    EXPECT_FALSE(WriteAssetXml(file, xml, error));
    EXPECT_NE(error.find("fov"), std::string::npos) << error;

    EXPECT_TRUE(
        CompileAssetXml(kinds, "<asset><mesh sections=\"nowhere\"/></asset>", error).empty());
    EXPECT_NE(error.find("no object with id \"nowhere\""), std::string::npos) << error;
    // A cut-off element and an empty text both give no bytes. The error string still holds the
    // earlier message here, so its content is not examined for these two.
    EXPECT_TRUE(CompileAssetXml(kinds, "<asset><mesh", error).empty());
    EXPECT_TRUE(CompileAssetXml(kinds, "", error).empty());
    // An asset without objects is still a valid file of 12 bytes. That keeps an empty vector free
    // to mean failure, which callers throughout these tests rely on.
    const std::vector<uint8_t> empty = CompileAssetXml(kinds, "<asset/>", error);
    EXPECT_EQ(empty.size(), 12u) << "a file without objects";
}

// The one section of a generator's source: its floats (position, normal, uv per vertex) and
// indices, after the packed block passed the loaders' check.
struct GeneratedSection {
    // Eight floats a vertex, so component k of vertex v is at v * 8 + k: 0 to 2 position, 3 to 5
    // normal, 6 and 7 uv.
    std::vector<float> floats;
    // Three entries a triangle, counting vertices and not floats.
    std::vector<uint16_t> indices;
};

// Wraps one generator element in an asset, compiles it, reads the bytes back and unpacks the
// section. The element has to name its mesh "shape" and its material "m", and produce exactly one
// section, or the checks here fail the calling test.
GeneratedSection CompileGenerator(const std::string& element) {
    std::string xml = "<asset><material id=\"m\"/>";
    xml += element;
    xml += "</asset>";
    std::string error;
    const std::vector<uint8_t> bytes = CompileAssetXml(asset::KindRegistry::Shared(), xml, error);
    EXPECT_FALSE(bytes.empty()) << error;
    asset::AssetFile file;
    EXPECT_TRUE(
        asset::ReadAsset(asset::KindRegistry::Shared(), bytes.data(), bytes.size(), file).ok);
    GeneratedSection out;
    const asset::Object* mesh = file.FindFirst("mesh");
    if (!mesh || mesh->payload.U32s("sections").size() != 1) {
        // ASSERT macros need a function returning void, so the failure is recorded by hand and an
        // empty result returned. Callers assert on the sizes before they index.
        ADD_FAILURE() << "no mesh of one section";
        return out;
    }
    EXPECT_EQ(mesh->payload.String("name"), "shape");
    const asset::Object* section = file.Resolve(mesh->payload.U32s("sections")[0], "section");
    // The material element comes first in the wrapper, so the reference to "m" must have become
    // index 0.
    EXPECT_EQ(section->payload.U32("material"), 0u);
    const std::vector<uint8_t>& block = section->payload.Bytes("vertices");
    out.indices = section->payload.U16s("indices");
    std::string reason;
    EXPECT_TRUE(CheckPackedBlock(block, out.indices, reason)) << reason;
    // What follows the header is plain 32-bit floats. Six vertices, for example, take 6 * 8 * 4 =
    // 192 bytes and give 48 floats.
    out.floats.resize((block.size() - kPackedBlockHeader) / 4);
    // Copied instead of read through a cast, because a byte buffer plus a header offset need not
    // be aligned for floats.
    std::memcpy(out.floats.data(), block.data() + kPackedBlockHeader, out.floats.size() * 4);
    return out;
}

// Checks winding, normals and size of the generated shapes without knowing how their vertices are
// laid out. Winding is compared with the normals triangle by triangle, and the signed volume then
// shows that a closed shape faces outwards as a whole.
TEST(AssetToolTest, GeneratorsMakeMeshesFacingOutwards) {
    const float pi = 3.14159265f;
    struct Case {
        const char* element;
        bool closed;
        float volume; // of a closed shape
    };
    // The expected volumes are those of the faceted shapes, not of the round ones. The 64-sided
    // prism has a base of about 3.1365, so 6.2731 at height 2, where a true cylinder would have
    // 6.2832; the tolerance of 1e-4 tells them apart. The profile adds a drum of one base and a
    // cone of a third, about 4.1821 together. Its points are pairs of radius and height, running
    // from the bottom centre up to the tip.
    const Case cases[] = {
        {"<box id=\"s\" name=\"shape\" material=\"m\" size=\"1 2 3\"/>", true, 6.0f},
        // A prism of 64 sides: its base is 32 sin(2 pi / 64) for radius 1.
        {"<cylinder id=\"s\" name=\"shape\" material=\"m\" radius=\"1\" height=\"2\" "
         "segments=\"64\"/>",
         true, 2.0f * 32.0f * std::sin(2.0f * pi / 64.0f)},
        // A cone on a drum: drum 1 x base, cone a third of base x 1.
        {"<profile name=\"shape\" material=\"m\" points=\"0 0 1 0 1 1 0 2\" segments=\"64\"/>",
         true, (1.0f + 1.0f / 3.0f) * 32.0f * std::sin(2.0f * pi / 64.0f)},
        {"<heightfield name=\"shape\" material=\"m\" columns=\"3\" rows=\"2\" size=\"4 2\" "
         "heights=\"0 1 0 2 0 -1\"/>",
         false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const GeneratedSection mesh = CompileGenerator(c.element);
        ASSERT_FALSE(mesh.indices.empty());
        auto at = [&](uint16_t vertex, int component) {
            return mesh.floats[vertex * 8u + component];
        };
        // Sums the signed volumes of the tetrahedra between the origin and each triangle. For a
        // closed surface the parts outside the shape cancel, so the origin may lie anywhere.
        // Triangles wound inwards would make the sum negative.
        float volume = 0.0f;
        for (size_t t = 0; t < mesh.indices.size(); t += 3) {
            const uint16_t a = mesh.indices[t], b = mesh.indices[t + 1], d = mesh.indices[t + 2];
            float e1[3], e2[3], n[3];
            for (int k = 0; k < 3; ++k) {
                e1[k] = at(b, k) - at(a, k);
                e2[k] = at(d, k) - at(a, k);
            }
            // Cross product of the two edges, which points to the side from which a, b, d run
            // counter-clockwise. Its length is twice the area, so a triangle with no area gives
            // zero and fails the strict comparison below, for instance one collapsed where a
            // profile meets the axis.
            n[0] = e1[1] * e2[2] - e1[2] * e2[1];
            n[1] = e1[2] * e2[0] - e1[0] * e2[2];
            n[2] = e1[0] * e2[1] - e1[1] * e2[0];
            // Wound counter-clockwise seen from the side the vertex normals point to.
            for (const uint16_t v : {a, b, d}) {
                EXPECT_GT(n[0] * at(v, 3) + n[1] * at(v, 4) + n[2] * at(v, 5), 0.0f)
                    << "triangle " << t / 3;
            }
            // A sixth of the determinant of the three corners. Corners at (1,0,0), (0,1,0) and
            // (0,0,1) have determinant 1 and add 1/6.
            volume += (at(a, 0) * (at(b, 1) * at(d, 2) - at(b, 2) * at(d, 1)) -
                       at(a, 1) * (at(b, 0) * at(d, 2) - at(b, 2) * at(d, 0)) +
                       at(a, 2) * (at(b, 0) * at(d, 1) - at(b, 1) * at(d, 0))) /
                      6.0f;
        }
        // Visits the vertices themselves and not the indices, so one that no triangle uses is
        // checked as well.
        for (uint16_t v = 0; v < mesh.floats.size() / 8; ++v) {
            EXPECT_NEAR(std::hypot(at(v, 3), at(v, 4), at(v, 5)), 1.0f, 1e-5f);
            // Closed shapes stand on the plane y = 0 instead of being centred on it. The height
            // field may go down to -1, the lowest height in its list.
            EXPECT_GE(at(v, 1), c.closed ? 0.0f : -1.0f);
        }
        if (c.closed) {
            EXPECT_NEAR(volume, c.volume, 1e-4f);
        }
    }
}

// Uses a plane of known slope, so that positions, normals and uv have exact expected values.
// Heights are listed row by row along x, and the field is centred on the origin in x and z:
// columns at -2, 0 and 2, rows at -1 and 1.
TEST(AssetToolTest, HeightFieldPlacesItsRowsAndSlopes) {
    // Three columns across 4 units of x, two rows across 2 of z, rising 1 per unit of x.
    const GeneratedSection field = CompileGenerator(
        "<heightfield name=\"shape\" material=\"m\" columns=\"3\" rows=\"2\" size=\"4 2\" "
        "heights=\"-2 0 2 -2 0 2\" tile=\"4\"/>");
    // One shared vertex for each of the 3 x 2 heights, with none doubled between cells.
    ASSERT_EQ(field.floats.size(), 6u * 8u);
    // Only the three position values of a row are filled in and compared. Normals and uv are
    // checked separately below.
    const float expected[6][8] = {
        {-2, -2, -1}, {0, 0, -1}, {2, 2, -1}, {-2, -2, 1}, {0, 0, 1}, {2, 2, 1},
    };
    // A surface rising 1 per unit of x has the normal (-1, 1, 0), which has length sqrt(2), so its
    // parts are about -0.7071 and 0.7071.
    const float s = 1.0f / std::sqrt(2.0f);
    for (int v = 0; v < 6; ++v) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(field.floats[v * 8 + k], expected[v][k]) << v;
        }
        EXPECT_NEAR(field.floats[v * 8 + 3], -s, 1e-6f);
        EXPECT_NEAR(field.floats[v * 8 + 4], s, 1e-6f);
        EXPECT_NEAR(field.floats[v * 8 + 5], 0.0f, 1e-6f);
    }
    EXPECT_FLOAT_EQ(field.floats[5 * 8 + 6], 4.0f); // u and v run to the tiling
    EXPECT_FLOAT_EQ(field.floats[5 * 8 + 7], 4.0f);
    // Three columns and two rows leave two cells, each of two triangles of three indices, 12 in
    // total.
    EXPECT_EQ(field.indices.size(), 2u * 2u * 3u);
}

// Checks that a bad generator element yields no bytes and an error that names the element and,
// where one is at fault, its attribute.
TEST(AssetToolTest, GeneratorsRefuseWhatTheyCannotBuild) {
    // The inputs cover missing, too few, negative, trailing-garbage, fractional and not-a-number
    // values. The field of 300 columns also has too few heights, yet the error must name the
    // columns, so the range of the counts is checked before the heights are counted.
    const struct {
        const char* element;
        const char* error;
    } cases[] = {
        {"<box/>", "box.size"},
        {"<box size=\"1 1\"/>", "box.size"},
        {"<box size=\"1 -1 1\"/>", "box.size: wants positive"},
        {"<box size=\"1 1 1x\"/>", "box.size"},
        {"<box size=\"1 1 1\" radius=\"2\"/>", "box: unknown attribute radius"},
        {"<cylinder radius=\"1\" height=\"1\" segments=\"2\"/>",
         "cylinder.segments: wants 3 to 256"},
        {"<cylinder radius=\"1\" height=\"1\" segments=\"4.5\"/>", "cylinder.segments"},
        {"<cylinder radius=\"nan\" height=\"1\"/>", "cylinder.radius"},
        {"<profile points=\"1 0 1\"/>", "profile.points"},
        {"<profile points=\"-1 0 1 1\"/>", "profile.points: wants radii of 0 or more"},
        {"<heightfield columns=\"2\" rows=\"2\" size=\"1 1\" heights=\"0 0 0\"/>",
         "heightfield.heights"},
        {"<heightfield rows=\"2\" size=\"1 1\" heights=\"0 0 0 0\"/>", "heightfield.columns"},
        {"<heightfield columns=\"300\" rows=\"2\" size=\"1 1\" heights=\"0\"/>",
         "heightfield.columns"},
        // A reference the generated section cannot resolve.
        {"<box size=\"1 1 1\" material=\"nowhere\"/>", "nowhere"},
    };
    for (const auto& c : cases) {
        // No material is declared in this wrapper, so the reference to "nowhere" in the last case
        // has nothing to resolve to.
        std::string xml = "<asset>";
        xml += c.element;
        xml += "</asset>";
        // Fresh for each case, so a message left by an earlier one cannot satisfy the search.
        std::string error;
        EXPECT_TRUE(CompileAssetXml(asset::KindRegistry::Shared(), xml, error).empty())
            << c.element;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.element << ": " << error;
    }
}

// Reads the raw bytes without translating line ends. A file that cannot be opened gives an empty
// string, so two missing files compare equal; a caller that needs the file to exist must check for
// content too.
std::string WholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The committed sample models and their material descriptions are what the tool makes of their
// sources now, and every scene node of them places a mesh.
TEST(AssetToolTest, SampleModelsMatchTheirSources) {
    // Climbs four folders from the fixtures to the root of the tree. The path is simplified as
    // text alone, so symbolic links on the way are not followed.
    const std::string root = std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..")
                                 .lexically_normal()
                                 .string();
    const struct {
        // Serves three purposes: the name of the source file, of the built model and of the scene
        // inside it.
        const char* name;
        const char* source;
        const char* folder;
        // A second source whose physics the model takes, or null.
        const char* physics = nullptr;
    } samples[] = {{"SampleTerrain", "xml", "Objects/SampleTerrain"},
                   {"SampleFence", "xml", "Objects/SampleFence"},
                   {"SampleRock", "gltf", "Objects/SampleRock"},
                   {"SampleCrate", "xml", "Objects/SampleCrate"},
                   {"SampleHut", "xml", "Objects/SampleHut"},
                   {"SamplePlinth", "xml", "Objects/SamplePlinth"},
                   {"SampleAnimal", "gltf", "Actors/SampleAnimal/Model", "SampleAnimalProxy.xml"},
                   {"SamplePond", "xml", "Objects/SamplePond"},
                   {"SampleToy", "xml", "Objects/SampleToy"},
                   {"SampleFloat", "xml", "Objects/SampleFloat"},
                   {"SampleKillPlane", "xml", "Objects/SampleKillPlane"},
                   {"SampleBall", "xml", "Objects/SampleBall"},
                   {"SampleApple", "xml", "Objects/SampleApple"},
                   {"SampleSpawnMark", "xml", "Objects/SampleSpawnMark"},
                   {"TouchMarker", "xml", "Objects/TouchMarker"},
                   {"SampleBackdrop", "xml", "Objects/SampleBackdrop"},
                   {"SampleLetterboxTop", "xml", "Objects/SampleLetterboxTop"},
                   {"SampleLetterboxBottom", "xml", "Objects/SampleLetterboxBottom"}};
    // For SampleRock this reads tools/assetc/samples/SampleRock.gltf and compares with
    // data/data/Retail/Objects/SampleRock/Retail/SampleRock.hkx. The steps below must match those
    // that build the committed files, since the results are compared byte for byte.
    for (const auto& sample : samples) {
        const char* name = sample.name;
        SCOPED_TRACE(name);
        std::string source = root + "/tools/assetc/samples/";
        source += name;
        source += ".";
        source += sample.source;
        const std::string folder = root + "/data/data/Retail/" + sample.folder + "/Retail/";
        const std::string model = folder + name + ".hkx";
        std::string error;
        std::vector<uint8_t> made;
        // Wrapped in a string to compare the text; two char pointers would compare addresses.
        if (std::string(sample.source) == "gltf") {
            asset::AssetFile imported;
            std::vector<ImportedMaterialFile> materials;
            ASSERT_TRUE(
                ImportGltf(asset::KindRegistry::Shared(), source, imported, materials, error))
                << error;
            ASSERT_TRUE(PlaceMeshesInModelSpace(imported, error)) << error;
            if (sample.physics != nullptr) {
                const std::vector<uint8_t> bytes = CompileAssetXml(
                    asset::KindRegistry::Shared(),
                    WholeFile(root + "/tools/assetc/samples/" + sample.physics), error);
                asset::AssetFile extra;
                // ReadAsset is not given the error string, so the message printed here is the one
                // the compile step left behind.
                ASSERT_TRUE(asset::ReadAsset(asset::KindRegistry::Shared(), bytes.data(),
                                             bytes.size(), extra)
                                .ok)
                    << error;
                ASSERT_TRUE(AppendPhysicsSource(extra, imported, error)) << error;
            }
            made = asset::WriteAsset(asset::KindRegistry::Shared(), imported, &error);
        } else {
            made = CompileAssetXml(asset::KindRegistry::Shared(), WholeFile(source), error);
            // PlaceMeshesInModelSpace works on objects, not bytes, so the compiled XML is read
            // back, placed and written a second time.
            asset::AssetFile compiled;
            ASSERT_TRUE(
                asset::ReadAsset(asset::KindRegistry::Shared(), made.data(), made.size(), compiled)
                    .ok)
                << error;
            ASSERT_TRUE(PlaceMeshesInModelSpace(compiled, error)) << error;
            made = asset::WriteAsset(asset::KindRegistry::Shared(), compiled, &error);
        }
        ASSERT_FALSE(made.empty()) << error;
        const std::string committed = WholeFile(model);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binaries on a mismatch.
        EXPECT_TRUE(committed == std::string(made.begin(), made.end()))
            << model << " is out of date: build the target sample_models";
        asset::AssetFile file;
        ASSERT_TRUE(
            asset::ReadAsset(asset::KindRegistry::Shared(), made.data(), made.size(), file).ok);
        // Descriptions are derived again from the bytes just made, for XML and glTF sources alike.
        // The list that ImportGltf filled above is a separate variable and is not compared here.
        std::vector<ImportedMaterialFile> materials;
        ASSERT_TRUE(MaterialDescriptions(file, materials, error)) << error;
        EXPECT_FALSE(materials.empty());
        for (const ImportedMaterialFile& material : materials) {
            EXPECT_EQ(WholeFile(folder + material.fileName), material.text)
                << material.fileName << " is out of date: build the target sample_models";
        }
        // A texture a material names is copied beside the model as it is.
        for (const uint32_t material : file.FindAll("material")) {
            const std::string& texture = file.objects[material].payload.String("texture");
            if (!texture.empty()) {
                EXPECT_EQ(WholeFile(folder + texture),
                          WholeFile(root + "/tools/assetc/samples/" + texture))
                    << texture << " is out of date: build the target sample_models";
                // The comparison before this passes when both copies are missing, since WholeFile
                // returns an empty string for each. This line is what demands that the texture is
                // there.
                EXPECT_FALSE(WholeFile(folder + texture).empty()) << texture;
            }
        }
        const asset::Object* scene = file.FindFirst("scene");
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->payload.String("name"), name);
        for (const asset::Record& node : scene->payload.Records("nodes")) {
            // A node may place nothing and serve only as a parent or marker. One that does place
            // something must name a mesh in these samples.
            if (node.U32("object") == asset::kNoRef) {
                continue;
            }
            const asset::Object* mesh = file.Resolve(node.U32("object"), "mesh");
            ASSERT_NE(mesh, nullptr) << node.String("name");
            for (const uint32_t section : mesh->payload.U32s("sections")) {
                const asset::Object* object = file.Resolve(section, "section");
                std::string reason;
                // Runs the packed block check on the final vertices, after placement may have
                // rewritten them.
                EXPECT_TRUE(CheckPackedBlock(object->payload.Bytes("vertices"),
                                             object->payload.U16s("indices"), reason))
                    << reason;
            }
        }
    }
}

// A glTF file of one triangle with a material, placed under a rotated and moved parent, and a
// camera; `edit` pairs replace text of it to make the variants.
const char kTriangleGltf[] = R"({
 "asset": {"version": "2.0"},
 "scene": 0,
 "scenes": [{"name": "Yard", "nodes": [0, 3]}],
 "nodes": [
  {"name": "Turned", "children": [1], "translation": [1, 2, 3], "rotation": [0, 0.70710678, 0, 0.70710678]},
  {"name": "Leaf", "mesh": 0, "matrix": [2,0,0,0, 0,2,0,0, 0,0,2,0, 5,6,7,1]},
  {"name": "Unused"},
  {"name": "Eye", "camera": 0}
 ],
 "cameras": [{"name": "Look", "type": "perspective", "perspective": {"yfov": 0.8, "znear": 0.5, "zfar": 90}}],
 "meshes": [{"name": "Tri", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}],
 "materials": [{"name": "Bark", "pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.25, 1, 1], "baseColorTexture": {"index": 0}}}],
 "textures": [{"source": 0}],
 "images": [{"uri": "bark.png"}],
 "buffers": [{"byteLength": 44, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIC/AAABAAIAAAA="}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
 "accessors": [
  {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, -1], "max": [1, 0, 0]},
  {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}
 ]
})";

// A folder of its own under the temporary folder, holding "in/" with the texture the file
// names, removed afterwards.
class GltfFolder {
public:
    // The process id in the name keeps test programs running side by side apart. Within one
    // process the name is the same each time, so two of these objects must not exist at once.
    GltfFolder() {
        m_root =
            std::filesystem::temp_directory_path() / ("assetc-gltf-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_root / "in");
        // Text instead of image data: an importer that tried to decode the texture would fail on
        // it.
        std::ofstream(m_root / "in" / "bark.png", std::ios::binary) << "not decoded";
        // Lies beside "in", not inside it. Because the file exists and is longer than the 44 bytes
        // the glTF buffer asks for, the tests that point at it are refused for the path and not
        // for a missing or short file.
        std::ofstream(m_root / "outside.bin", std::ios::binary) << std::string(64, '\0');
    }
    // Uses the overload that reports errors instead of throwing, since an exception leaving a
    // destructor would end the program.
    ~GltfFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    // Applies the edits in order to a fresh copy of the triangle file and returns the path. Each
    // edit replaces the first match in the text as the earlier edits left it. The same model.gltf
    // is overwritten on each call, so import one variant before writing the next.
    std::string Write(const std::vector<std::pair<std::string, std::string>>& edits) {
        std::string text = kTriangleGltf;
        for (const auto& [from, to] : edits) {
            const size_t at = text.find(from);
            // A pattern that no longer matches fails the test; otherwise the unedited file would
            // be imported and the case would check nothing.
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) {
                text.replace(at, from.size(), to);
            }
        }
        const std::string path = (m_root / "in" / "model.gltf").string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the caller opens the path.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

private:
    // Holds "in" and outside.bin, and is removed as a whole tree by the destructor.
    std::filesystem::path m_root;
};

// Compiles XML and reads it back, so that tests start from objects that have been through the
// binary form. A failure is recorded but does not stop the caller, which then works on whatever
// was read.
asset::AssetFile CompiledSource(const std::string& xml) {
    std::string error;
    const std::vector<uint8_t> bytes = CompileAssetXml(asset::KindRegistry::Shared(), xml, error);
    asset::AssetFile file;
    EXPECT_TRUE(
        asset::ReadAsset(asset::KindRegistry::Shared(), bytes.data(), bytes.size(), file).ok)
        << error;
    return file;
}

// A second source's physics joins a model: its systems after the model's objects, its data
// naming them there, its nodes after the model's with their parents moved along; the result
// still writes and reads back.
TEST(AssetToolTest, APhysicsSourceJoinsAModelsObjectsAndScene) {
    // The model has two nodes, Root at 0 and Child at 1, and the physics source has two of its own
    // that also count from 0.
    asset::AssetFile model = CompiledSource(
        "<asset><material id=\"m\"/><box id=\"b\" name=\"Body\" material=\"m\" size=\"1 1 1\"/>"
        "<scene name=\"S\"><nodes><node name=\"Root\" object=\"b\"/>"
        "<node name=\"Child\" parent=\"Root\"/></nodes></scene></asset>");
    const size_t before = model.objects.size();
    const asset::AssetFile extra =
        CompiledSource("<asset><physicsSystem id=\"p\" name=\"P\"><bodies>"
                       "<body name=\"Proxy\" shape=\"0\" size=\"0.4\" position=\"0 0 0\"/></bodies>"
                       "</physicsSystem><physicsData name=\"P\" systems=\"p\"/>"
                       "<scene name=\"Extra\"><nodes><node name=\"Proxy\"/>"
                       "<node name=\"Bump\" parent=\"Proxy\"/></nodes></scene></asset>");
    std::string error;
    ASSERT_TRUE(AppendPhysicsSource(extra, model, error)) << error;
    // The system and the data object are added, but not the second scene: its nodes go into the
    // scene the model already has.
    ASSERT_EQ(model.objects.size(), before + 2);
    const asset::Object* data = model.FindFirst(asset::kPhysicsDataKind);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->payload.U32s("systems").size(), 1u);
    // In its own file the system is object 0, which in the model is the material. The reference
    // must therefore be moved along by the number of objects the model had, or it would resolve to
    // the wrong kind.
    const asset::Object* system =
        model.Resolve(data->payload.U32s("systems")[0], asset::kPhysicsSystemKind);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->payload.Records("bodies").at(0).String("name"), "Proxy");
    const std::vector<asset::Record>& nodes =
        model.FindFirst(asset::kSceneKind)->payload.Records("nodes");
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[2].String("name"), "Proxy");
    // A parent of -1 means none and must stay -1; adding the offset of 2 to it would hang Proxy
    // under node 1.
    EXPECT_EQ(nodes[2].I32("parent"), -1);
    // Bump named node 0 of its own scene. With the model's two nodes in front, that becomes 0 + 2
    // = 2, while the model's own Child keeps parent 0.
    EXPECT_EQ(nodes[3].I32("parent"), 2);
    EXPECT_EQ(nodes[1].I32("parent"), 0);
    EXPECT_EQ(model.FindAll(asset::kSceneKind).size(), 1u);
    // Writing the merged model shows that the writer accepts it with the references as they now
    // stand.
    EXPECT_FALSE(asset::WriteAsset(asset::KindRegistry::Shared(), model, &error).empty()) << error;

    // A second time the model has physics data of its own: refused, the model unchanged.
    const size_t merged = model.objects.size();
    EXPECT_FALSE(AppendPhysicsSource(extra, model, error));
    EXPECT_EQ(model.objects.size(), merged);
}

// A physics source may bring bodies and plain nodes, but neither may name a mesh. Both sources
// here are well formed on their own, so the refusal comes from AppendPhysicsSource and not from
// the compiler.
TEST(AssetToolTest, APhysicsSourceThatNamesOtherObjectsIsRefused) {
    const char* sources[] = {
        // A body over a mesh the model would not have.
        "<asset><material id=\"m\"/><box id=\"b\" name=\"B\" material=\"m\" size=\"1 1 1\"/>"
        "<physicsSystem id=\"p\" name=\"P\"><bodies><body name=\"T\" shape=\"4\" mesh=\"b\"/>"
        "</bodies></physicsSystem></asset>",
        // A node that places a mesh.
        "<asset><material id=\"m\"/><box id=\"b\" name=\"B\" material=\"m\" size=\"1 1 1\"/>"
        "<scene name=\"S\"><nodes><node name=\"N\" object=\"b\"/></nodes></scene></asset>"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        const asset::AssetFile extra = CompiledSource(source);
        // This model has a scene but no physics data, so the refusal cannot be the one for a model
        // that already has physics.
        asset::AssetFile model = CompiledSource("<asset><scene name=\"S\"/></asset>");
        const size_t before = model.objects.size();
        std::string error;
        EXPECT_FALSE(AppendPhysicsSource(extra, model, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(model.objects.size(), before);
    }
}

// A body's <frame> elements become its frames, parents by name or index, and come back
// through the authoring form unchanged.
TEST(AssetToolTest, BodyFramesSurviveTheAuthoringForm) {
    // Parents are given in three ways: by name, by index and as -1 for none. Top names index 2,
    // which is High, because frames are counted from 0 in the order they are written.
    const std::string source =
        "<asset><physicsSystem name=\"P\"><bodies>"
        "<body name=\"Crate\" shape=\"1\" size=\"1 1 1\">"
        "<frame name=\"BaseFrame\" position=\"0 -0.5 0.9\"/>"
        "<frame name=\"Low\" parent=\"BaseFrame\" position=\"0 -0.1 0.6\"/>"
        "<frame name=\"High\" parent=\"Low\" position=\"0 0.3 0.6\"/>"
        "<frame name=\"Top\" parent=\"2\" position=\"0 0.5 0\"/>"
        "<frame name=\"Alone\" parent=\"-1\"/></body>"
        "<body name=\"Plain\" shape=\"0\" size=\"0.5\"/></bodies></physicsSystem></asset>";
    std::string error;
    const std::vector<uint8_t> bytes =
        CompileAssetXml(asset::KindRegistry::Shared(), source, error);
    ASSERT_FALSE(bytes.empty()) << error;
    EXPECT_EQ(bytes[4], 2u) << "frames need version 2";
    asset::AssetFile file;
    ASSERT_TRUE(
        asset::ReadAsset(asset::KindRegistry::Shared(), bytes.data(), bytes.size(), file).ok);
    const std::vector<asset::Record>& bodies =
        file.FindFirst(asset::kPhysicsSystemKind)->payload.Records("bodies");
    const std::vector<asset::Record>& frames = bodies[0].Records("frames");
    ASSERT_EQ(frames.size(), 5u);
    struct Expected {
        const char* name;
        int32_t parent;
        std::vector<float> position;
    };
    const Expected expected[] = {{"BaseFrame", -1, {0, -0.5f, 0.9f}},
                                 {"Low", 0, {0, -0.1f, 0.6f}},
                                 {"High", 1, {0, 0.3f, 0.6f}},
                                 {"Top", 2, {0, 0.5f, 0}},
                                 {"Alone", -1, {0, 0, 0}}};
    // The assertion of five frames above keeps i within the expected list. Alone has no position
    // in the source and is expected at the origin.
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].String("name"), expected[i].name);
        EXPECT_EQ(frames[i].I32("parent"), expected[i].parent) << i;
        EXPECT_EQ(frames[i].F32s("position"), expected[i].position) << i;
    }
    EXPECT_TRUE(bodies[1].Records("frames").empty());

    std::string xml;
    ASSERT_TRUE(WriteAssetXml(file, xml, error)) << error;
    // The XML states the version too, so the text written from a file with frames compiles back to
    // the same bytes, version included.
    EXPECT_NE(xml.find("<asset version=\"2\">"), std::string::npos) << xml;
    EXPECT_EQ(CompileAssetXml(asset::KindRegistry::Shared(), xml, error), bytes) << xml;
}

// A frame's parent has to come before it in the list, so a reader can resolve frames in one pass
// from front to back.
TEST(AssetToolTest, FramesWithoutAnEarlierParentAreRefused) {
    const auto body = [](const std::string& inside) {
        return "<asset><physicsSystem name=\"P\"><bodies><body name=\"Crate\" shape=\"0\" "
               "size=\"1\">" +
               inside + "</body></bodies></physicsSystem></asset>";
    };
    struct Case {
        const char* frames;
        const char* error;
    };
    // In turn: a name defined later, the frame's own name, the frame's own index, a negative
    // number other than -1, and an attribute frames do not have. The last case mixes frame
    // elements with a frames list in one body, which would leave the order of the two unclear.
    const Case cases[] = {
        {"<frame name=\"A\" parent=\"B\"/><frame name=\"B\"/>", "parent B is no earlier frame"},
        {"<frame name=\"A\" parent=\"A\"/>", "parent A is no earlier frame"},
        {"<frame name=\"A\"/><frame name=\"B\" parent=\"1\"/>", "parent 1 is no earlier"},
        {"<frame name=\"A\" parent=\"-2\"/>", "parent -2 is no earlier"},
        {"<frame name=\"A\" size=\"1\"/>", "unknown attribute size"},
        {"<frame name=\"A\"/><frames><r name=\"B\" parent=\"-1\"/></frames>", "not both"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(CompileAssetXml(asset::KindRegistry::Shared(), body(c.frames), error).empty())
            << c.frames;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.frames << ": " << error;
    }
}

// Follows the triangle file through the import: nodes and their transforms first, then by
// reference from node to mesh, section and material, and last the camera.
TEST(AssetToolTest, GltfImportKeepsNodesMeshesMaterialsAndCameras) {
    GltfFolder folder;
    asset::AssetFile file;
    std::vector<ImportedMaterialFile> materials;
    std::string error;
    ASSERT_TRUE(ImportGltf(asset::KindRegistry::Shared(), folder.Write({}), file, materials, error))
        << error;
    ASSERT_FALSE(asset::WriteAsset(asset::KindRegistry::Shared(), file, &error).empty()) << error;

    const asset::Object* scene = file.FindFirst("scene");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->payload.String("name"), "Yard");
    // Nodes are renumbered as they are taken over. Node 3 of the glTF file, Eye, becomes record 2
    // because node 2 lies outside the scene, so the checks below use the new positions.
    const std::vector<asset::Record>& nodes = scene->payload.Records("nodes");
    ASSERT_EQ(nodes.size(), 3u); // a node outside the scene is left out
    EXPECT_EQ(nodes[0].String("name"), "Turned");
    EXPECT_EQ(nodes[0].I32("parent"), -1);
    // A quarter turn about y: x goes to -z, z to x; translation in elements 12 to 14.
    const std::vector<float> turned = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1};
    // Compared with a tolerance, because the matrix is calculated from a rounded quaternion. The
    // Leaf transform below is given as a matrix in the file and must arrive exactly.
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(nodes[0].F32s("transform")[i], turned[i], 1e-6f) << i;
    }
    EXPECT_EQ(nodes[1].String("name"), "Leaf");
    EXPECT_EQ(nodes[1].I32("parent"), 0);
    EXPECT_EQ(nodes[1].F32s("transform"),
              (std::vector<float>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}));
    EXPECT_EQ(nodes[2].I32("parent"), -1);

    const asset::Object* mesh = file.Resolve(nodes[1].U32("object"), "mesh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->payload.String("name"), "Tri");
    const asset::Object* section = file.Resolve(mesh->payload.U32s("sections").at(0), "section");
    EXPECT_EQ(section->payload.U16s("indices"), (std::vector<uint16_t>{0, 1, 2}));
    std::string reason;
    EXPECT_TRUE(CheckPackedBlock(section->payload.Bytes("vertices"),
                                 section->payload.U16s("indices"), reason))
        << reason;
    float second[8];
    // Skips the header and the first vertex, whose eight floats take 32 bytes, to look at the
    // second.
    std::memcpy(second, section->payload.Bytes("vertices").data() + kPackedBlockHeader + 32, 32);
    EXPECT_EQ(std::vector<float>(second, second + 8),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0})); // no normals given: up

    const asset::Object* material = file.Resolve(section->payload.U32("material"), "material");
    ASSERT_NE(material, nullptr);
    // The name is Bark in the glTF file and comes out in lower case. The same form is used for the
    // description's file name and for the name inside it.
    EXPECT_EQ(material->payload.String("name"), "bark");
    EXPECT_EQ(material->payload.String("texture"), "bark.png");
    EXPECT_EQ(material->payload.F32s("colour"), (std::vector<float>{0.5f, 0.25f, 1, 1}));
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0].fileName, "bark.krmat");
    EXPECT_NE(materials[0].text.find("<material fx=\"Default.fx\" name=\"bark\">"),
              std::string::npos);
    EXPECT_NE(
        materials[0].text.find("<param name=\"DiffuseMap\" type=\"texture\">bark.png</param>"),
        std::string::npos);

    // The node's one object reference can lead to a mesh or a camera; which it is shows in the
    // kind of the object it resolves to.
    const asset::Object* camera = file.Resolve(nodes[2].U32("object"), "camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->payload.String("name"), "Look");
    EXPECT_FLOAT_EQ(camera->payload.F32("fov"), 0.8f);
    EXPECT_FLOAT_EQ(camera->payload.F32("near"), 0.5f);
    EXPECT_FLOAT_EQ(camera->payload.F32("far"), 90.0f);
}

// A material's extras name its effect, which its description names in place of the default.
TEST(AssetToolTest, GltfImportTakesTheEffectAMaterialNames) {
    GltfFolder folder;
    asset::AssetFile file;
    std::vector<ImportedMaterialFile> materials;
    std::string error;
    // The edit slips an extras block in right after the material's name, leaving the rest of the
    // file as it is.
    ASSERT_TRUE(
        ImportGltf(asset::KindRegistry::Shared(),
                   folder.Write({{"\"Bark\",", "\"Bark\", \"extras\": {\"effect\": \"Mud.fx\"},"}}),
                   file, materials, error))
        << error;
    const asset::Object* material = file.FindFirst("material");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->payload.String("effect"), "Mud.fx");
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_NE(materials[0].text.find("<material fx=\"Mud.fx\" name=\"bark\">"), std::string::npos)
        << materials[0].text;
    // Only a file that names an effect needs the newer version; others stay readable as before.
    const std::vector<uint8_t> bytes =
        asset::WriteAsset(asset::KindRegistry::Shared(), file, &error);
    // Makes sure that byte 4, which holds the version, exists before it is read.
    ASSERT_GE(bytes.size(), 8u) << error;
    EXPECT_EQ(bytes[4], 3u);
    // Reads the bytes back, so the effect is shown to be stored in the file and not just kept in
    // the imported objects.
    asset::AssetFile read;
    ASSERT_TRUE(
        asset::ReadAsset(asset::KindRegistry::Shared(), bytes.data(), bytes.size(), read).ok);
    EXPECT_EQ(read.FindFirst("material")->payload.String("effect"), "Mud.fx");
}

// A texture the folder lacks is named all the same (the game draws its placeholder), and the
// importer's look into the working folder is not taken for a path out of the source folder.
TEST(AssetToolTest, GltfImportKeepsTheNameOfATextureThatIsNotThere) {
    GltfFolder folder;
    asset::AssetFile file;
    std::vector<ImportedMaterialFile> materials;
    std::string error;
    // The folder still holds bark.png, so lost.png is a name with no file behind it, and the
    // import has to succeed all the same.
    ASSERT_TRUE(ImportGltf(asset::KindRegistry::Shared(), folder.Write({{"bark.png", "lost.png"}}),
                           file, materials, error))
        << error;
    const asset::Object* material = file.FindFirst("material");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->payload.String("texture"), "lost.png");
}

// Each case spoils one thing in a file that otherwise imports, so the refusal can be traced to
// that edit. The error is matched by its wording to show that the intended check caught it.
TEST(AssetToolTest, GltfImportRefusesWhatItCannotCarry) {
    GltfFolder folder;
    // Some cases rest on small counts. With two positions, the index 2 of the triangle points past
    // the end. Four 16-bit indices need 8 bytes where their view has 6. Eye takes node 1 as its
    // child although Turned already has it.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> edits;
        const char* error;
    } cases[] = {
        {"lines", {{"\"material\": 0}", "\"material\": 0, \"mode\": 1}"}}, "not triangle lists"},
        {"morph targets",
         {{"\"material\": 0}", "\"material\": 0, \"targets\": [{\"POSITION\": 0}]}"}},
         "morph targets"},
        {"draco",
         {{"\"scene\": 0,", "\"scene\": 0, \"extensionsUsed\": [\"KHR_draco_mesh_compression\"], "
                            "\"extensionsRequired\": [\"KHR_draco_mesh_compression\"],"}},
         "compressed data"},
        {"sparse",
         {{"\"type\": \"SCALAR\"}",
           "\"type\": \"SCALAR\", \"sparse\": {\"count\": 1, \"indices\": {\"bufferView\": 1, "
           "\"componentType\": 5123}, \"values\": {\"bufferView\": 1}}}"}},
         "sparse data"},
        {"eight weights",
         {{"{\"POSITION\": 0}",
           "{\"POSITION\": 0, \"JOINTS_0\": 1, \"WEIGHTS_0\": 0, \"JOINTS_1\": 1, "
           "\"WEIGHTS_1\": 0}"}},
         "more than four weights"},
        {"buffer out of the folder",
         {{"data:application/octet-stream;base64,"
           "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIC/AAABAAIAAAA=",
           "../outside.bin"}},
         "a path out of the source folder"},
        {"image out of the folder",
         {{"bark.png", "../outside.bin"}},
         "a path out of the source folder"},
        {"index past the vertices",
         {{"\"count\": 3, \"type\": \"VEC3\"", "\"count\": 2, \"type\": \"VEC3\""}},
         "an index past the vertices"},
        {"material named out of the folder",
         {{"\"Bark\"", "\"../Bark\""}},
         "not a plain file name"},
        {"effect out of the folder",
         {{"\"Bark\",", "\"Bark\", \"extras\": {\"effect\": \"../Mud.fx\"},"}},
         "not a plain file name"},
        {"effect that is no name",
         {{"\"Bark\",", "\"Bark\", \"extras\": {\"effect\": 7},"}},
         "an effect that is not a name"},
        {"node under two parents",
         {{"\"Eye\", \"camera\": 0", "\"Eye\", \"children\": [1]"}},
         "a node under two parents"},
        {"indices past their buffer",
         {{"\"count\": 3, \"type\": \"SCALAR\"", "\"count\": 4, \"type\": \"SCALAR\""}},
         "outside their buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asset::AssetFile file;
        std::vector<ImportedMaterialFile> materials;
        std::string error;
        EXPECT_FALSE(ImportGltf(asset::KindRegistry::Shared(), folder.Write(c.edits), file,
                                materials, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // A refused import must leave both outputs empty, so a caller never sees half a model.
        EXPECT_TRUE(file.objects.empty());
        EXPECT_TRUE(materials.empty());
    }
}

// Two joints listed child first, a skinned triangle and an animation that turns the child
// over a second and scales it from half a second on.
const char kSkinnedGltf[] = R"({
 "asset": {"version": "2.0"},
 "scenes": [{"nodes": [0, 1]}],
 "nodes": [
  {"name": "Body", "mesh": 0, "skin": 0},
  {"name": "Root", "children": [2]},
  {"name": "Tip", "translation": [0, 1, 0]}
 ],
 "skins": [{"name": "Rig", "joints": [2, 1], "inverseBindMatrices": 4}],
 "meshes": [{"name": "Skinned", "primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 2, "WEIGHTS_0": 3}, "indices": 1}]}],
 "animations": [{"name": "Wave",
  "samplers": [{"input": 5, "output": 6}, {"input": 7, "output": 8}],
  "channels": [{"sampler": 0, "target": {"node": 2, "path": "rotation"}},
               {"sampler": 1, "target": {"node": 2, "path": "scale"}}]}],
 "buffers": [{"byteLength": 288, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIC/AAABAAIAAAAAAQAAAAEAAAABAAAAAEA/AACAPgAAAAAAAAAAAABAPwAAgD4AAAAAAAAAAAAAQD8AAIA+AAAAAAAAAAAAAIA/AAAAAAAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAACAvwAAAAAAAIA/AACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/AAAAAAAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAAAAAACAPwAAAAAAAIA/AAAAAAAAAAAAAAAAAACAPwAAAADzBDU/AAAAAPMENT8AAAA/AAAAQAAAAEAAAABA"}],
 "bufferViews": [
  {"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 6},
  {"buffer": 0, "byteOffset": 44, "byteLength": 12}, {"buffer": 0, "byteOffset": 56, "byteLength": 48},
  {"buffer": 0, "byteOffset": 104, "byteLength": 128}, {"buffer": 0, "byteOffset": 232, "byteLength": 8},
  {"buffer": 0, "byteOffset": 240, "byteLength": 32}, {"buffer": 0, "byteOffset": 272, "byteLength": 4},
  {"buffer": 0, "byteOffset": 276, "byteLength": 12}],
 "accessors": [
  {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, -1], "max": [1, 0, 0]},
  {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
  {"bufferView": 2, "componentType": 5121, "count": 3, "type": "VEC4"},
  {"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC4"},
  {"bufferView": 4, "componentType": 5126, "count": 2, "type": "MAT4"},
  {"bufferView": 5, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
  {"bufferView": 6, "componentType": 5126, "count": 2, "type": "VEC4"},
  {"bufferView": 7, "componentType": 5126, "count": 1, "type": "SCALAR", "min": [0.5], "max": [0.5]},
  {"bufferView": 8, "componentType": 5126, "count": 1, "type": "VEC3"}
 ]
})";

// The skin lists its joints child first, which separates two orders: bones are sorted with parents
// first, while the skin's own lists keep the joint order and are linked to the bones by boneMap.
TEST(AssetToolTest, GltfImportBuildsSkeletonsSkinsAndClips) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("assetc-skin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "rig.gltf").string();
    std::ofstream(path, std::ios::binary) << kSkinnedGltf;
    asset::AssetFile file;
    std::vector<ImportedMaterialFile> materials;
    std::string error;
    const bool imported = ImportGltf(asset::KindRegistry::Shared(), path, file, materials, error);
    // Removed before the first assertion, because a failing ASSERT returns from the test and would
    // leave the folder behind.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(imported) << error;
    ASSERT_FALSE(asset::WriteAsset(asset::KindRegistry::Shared(), file, &error).empty()) << error;

    const asset::Object* animation = file.FindFirst("animation");
    ASSERT_NE(animation, nullptr);
    const asset::Object* skeleton =
        file.Resolve(animation->payload.U32s("skeletons").at(0), "skeleton");
    ASSERT_NE(skeleton, nullptr);
    const std::vector<asset::Record>& bones = skeleton->payload.Records("bones");
    ASSERT_EQ(bones.size(), 2u);
    EXPECT_EQ(bones[0].String("name"), "Root"); // the parent first, whatever the joint order
    EXPECT_EQ(bones[0].I32("parent"), -1);
    EXPECT_EQ(bones[1].String("name"), "Tip");
    EXPECT_EQ(bones[1].I32("parent"), 0);
    EXPECT_EQ(bones[1].F32s("translation"), (std::vector<float>{0, 1, 0}));

    const asset::Object* skin = file.Resolve(animation->payload.U32s("skins").at(0), "skin");
    ASSERT_NE(skin, nullptr);
    // Entry i gives the bone of joint i: joint 0 is Tip, now bone 1, and joint 1 is Root, now bone
    // 0.
    EXPECT_EQ(skin->payload.U16s("boneMap"), (std::vector<uint16_t>{1, 0}));
    ASSERT_EQ(skin->payload.F32s("inverseBinds").size(), 32u);
    // Element 13 is the y translation of the first matrix. Tip sits at y = 1, so its inverse moves
    // by -1; had the matrices been sorted like the bones, Root's would be found here instead.
    EXPECT_EQ(skin->payload.F32s("inverseBinds")[13], -1.0f); // the tip's, first as listed
    EXPECT_EQ(file.Resolve(skin->payload.U32("mesh"), "mesh")->payload.String("name"), "Skinned");

    const asset::Object* clip = file.Resolve(animation->payload.U32s("clips").at(0), "clip");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->payload.String("name"), "Wave");
    EXPECT_FLOAT_EQ(clip->payload.F32("duration"), 1.0f);
    // The rotation has keys at 0 and 1 and the scale has one at 0.5, which together make three
    // distinct times.
    EXPECT_EQ(clip->payload.U32("frames"), 3u);
    const std::vector<asset::Record>& tracks = clip->payload.Records("boneTracks");
    // Both channels drive the same node and are merged into one track. Root is not animated and
    // gets none.
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].U32("bone"), 1u);
    // Keys at every time of either channel; the scale holds its one value throughout, the
    // rotation is blended between its keys, the translation is the bone's own.
    const float h = 0.38268343f, c = 0.92387953f, r = 0.70710678f;
    // Three keys of 11 floats: time, translation, rotation, scale. The rotation goes from none to
    // 90 degrees about z, so halfway it is 45 degrees, with h and c the sine and cosine of 22.5
    // degrees. A plain average of the two quaternions would give about 0.354 and 0.854, so the
    // blend has to be of unit length.
    const std::vector<float> expected = {0, 0, 1, 0, 0, 0, 0, 1, 2, 2, 2, 0.5f, 0, 1, 0, 0, h,
                                         0, c, 2, 2, 2, 1, 0, 1, 0, 0, r, 0,    r, 2, 2, 2};
    const std::vector<float>& keys = tracks[0].F32s("keys");
    ASSERT_EQ(keys.size(), expected.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_NEAR(keys[i], expected[i], 1e-6f) << i;
    }
}

} // namespace

namespace {

// The interleaved floats (position, normal, uv) of a generated mesh's one section.
std::vector<float> SectionFloats(const asset::AssetFile& file, uint32_t mesh) {
    // Resolving as a mesh gives null if the index belongs to nothing suitable. The failure is then
    // recorded and an empty list returned, so a comparison of two lists from here needs the
    // recorded failure to show that something is wrong.
    const asset::Object* object = file.Resolve(mesh, "mesh");
    if (object == nullptr || object->payload.U32s("sections").size() != 1) {
        ADD_FAILURE() << "no mesh of one section at " << mesh;
        return {};
    }
    const asset::Object* section = file.Resolve(object->payload.U32s("sections")[0], "section");
    const std::vector<uint8_t>& block = section->payload.Bytes("vertices");
    std::string reason;
    EXPECT_TRUE(CheckPackedBlock(block, section->payload.U16s("indices"), reason)) << reason;
    std::vector<float> floats((block.size() - kPackedBlockHeader) / 4);
    std::memcpy(floats.data(), block.data() + kPackedBlockHeader, floats.size() * 4);
    return floats;
}

} // namespace

// One box placed by two nodes (one under a moved parent, turned a quarter about y; one
// stretched) becomes two meshes standing where the nodes put them, each node naming its own and
// keeping its transform; meshes that a physics body or a water-surface node places from mesh
// space stay as they were.
TEST(AssetToolTest, MeshesPlacedByNodesAreMovedIntoModelSpace) {
    // The nodes are numbered in the order written: Root 0, A 1, B 2, Slab 3, Pool 4, Plain 5.
    // Matrices are for row vectors, with the translation in elements 12 to 14. Slab is also named
    // by a physics body and Pool carries a surface attribute, so their shifts of 7 and 9 must not
    // reach their vertices.
    const std::string source =
        "<asset><material id=\"m\"/>"
        "<box id=\"post\" name=\"Post\" material=\"m\" size=\"1 2 1\"/>"
        "<box id=\"slab\" name=\"Slab\" material=\"m\" size=\"1 1 1\"/>"
        "<box id=\"pool\" name=\"Pool\" material=\"m\" size=\"1 1 1\"/>"
        "<box id=\"plain\" name=\"Plain\" material=\"m\" size=\"1 1 1\"/>"
        "<physicsSystem id=\"p\" name=\"P\"><bodies><body name=\"Slab\" shape=\"4\" mesh=\"slab\"/>"
        "</bodies></physicsSystem>"
        "<scene name=\"S\"><nodes>"
        "<node name=\"Root\" transform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 5 0 1\"/>"
        "<node name=\"A\" parent=\"Root\" object=\"post\""
        " transform=\"0 0 -1 0 0 1 0 0 1 0 0 0 -1 0 0 1\"/>"
        "<node name=\"B\" object=\"post\" transform=\"2 0 0 0 0 1 0 0 0 0 1 0 3 0 0 1\"/>"
        "<node name=\"Slab\" object=\"slab\" transform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 7 0 1\"/>"
        "<node name=\"Pool\" object=\"pool\" transform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 9 0 1\">"
        "<attributes><group group=\"Surface\"><values>"
        "<value name=\"hkSurfaceType\" type=\"1\" numbers=\"4\"/></values></group></attributes>"
        "</node>"
        "<node name=\"Plain\" object=\"plain\"/>"
        "</nodes></scene></asset>";
    const asset::AssetFile authored = CompiledSource(source);
    // Placement changes the file it is given, so the authored one is kept to compare against.
    asset::AssetFile placed = authored;
    std::string error;
    ASSERT_TRUE(PlaceMeshesInModelSpace(placed, error)) << error;
    // Written and read back as the game reads it.
    const std::vector<uint8_t> bytes =
        asset::WriteAsset(asset::KindRegistry::Shared(), placed, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    asset::AssetFile file;
    ASSERT_TRUE(
        asset::ReadAsset(asset::KindRegistry::Shared(), bytes.data(), bytes.size(), file).ok);

    const std::vector<asset::Record>& before =
        authored.FindFirst("scene")->payload.Records("nodes");
    const std::vector<asset::Record>& nodes = file.FindFirst("scene")->payload.Records("nodes");
    ASSERT_EQ(nodes.size(), before.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i].F32s("transform"), before[i].F32s("transform")) << i;
    }
    // Post is placed twice and needs a second mesh for the second place; the other meshes are not
    // copied.
    EXPECT_EQ(file.FindAll("mesh").size(), authored.FindAll("mesh").size() + 1);
    const uint32_t a = nodes[1].U32("object");
    const uint32_t b = nodes[2].U32("object");
    EXPECT_EQ(a, before[1].U32("object")) << "the first node keeps the mesh itself";
    EXPECT_NE(a, b);
    EXPECT_EQ(file.Resolve(b, "mesh")->payload.String("name"), "Post");

    // Vertices of the box before the move, from which the expected ones are calculated below.
    const std::vector<float> post = SectionFloats(authored, before[1].U32("object"));
    // A's matrix is its own transform followed by Root's shift of 5 in y, so a point (x, y, z)
    // ends at (z - 1, y + 5, -x). B has no parent, and its matrix takes the point to (2x + 3, y,
    // z).
    const struct {
        uint32_t mesh;
        // Row-vector transform to model space.
        float m[16];
    } cases[] = {
        {a, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -1, 5, 0, 1}},
        {b, {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mesh);
        const std::vector<float> moved = SectionFloats(file, c.mesh);
        ASSERT_EQ(moved.size(), post.size());
        // Walks the vertices eight floats at a time, so v is the offset of a vertex and v / 8 its
        // number in the messages.
        for (size_t v = 0; v + 8 <= post.size(); v += 8) {
            float normal[3];
            float length = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float position = post[v] * c.m[k] + post[v + 1] * c.m[4 + k] +
                                       post[v + 2] * c.m[8 + k] + c.m[12 + k];
                EXPECT_NEAR(moved[v + k], position, 1e-5f) << v / 8;
                // Normals take the turn and stretch but not the translation. For a normal along an
                // axis, B's stretch changes just its length: (1, 0, 0) becomes (2, 0, 0) and is
                // scaled back. A slanted normal would need the inverse transpose, so this formula
                // does not carry over to other shapes.
                normal[k] =
                    post[v + 3] * c.m[k] + post[v + 4] * c.m[4 + k] + post[v + 5] * c.m[8 + k];
                // Collects the squared length; the root is taken where the normal is divided by
                // it.
                length += normal[k] * normal[k];
            }
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(moved[v + 3 + k], normal[k] / std::sqrt(length), 1e-5f) << v / 8;
            }
            EXPECT_EQ(moved[v + 6], post[v + 6]);
            EXPECT_EQ(moved[v + 7], post[v + 7]);
        }
    }
    // Slab and Pool stay in mesh space for the body and the surface, and Plain has no transform
    // that would move it. All three keep their object index and their exact floats.
    for (const size_t node : {3u, 4u, 5u}) {
        const uint32_t mesh = before[node].U32("object");
        EXPECT_EQ(nodes[node].U32("object"), mesh) << node;
        EXPECT_EQ(SectionFloats(file, mesh), SectionFloats(authored, mesh)) << node;
    }

    // A block that cannot be moved is refused, the file left as it was.
    asset::AssetFile broken = CompiledSource(
        "<asset><section id=\"s\" vertices=\"00\"/><mesh id=\"m\" sections=\"s\"/>"
        "<scene><nodes><node object=\"m\" transform=\"1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1\"/>"
        "</nodes></scene></asset>");
    // The node shifts its mesh by 1 in x, so the vertices have to be rewritten, and a block of a
    // single byte cannot be. This copy serves to show that the failed attempt changed nothing.
    const asset::AssetFile unchanged = broken;
    error.clear();
    EXPECT_FALSE(PlaceMeshesInModelSpace(broken, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(broken.objects.size(), unchanged.objects.size());
    // Object 0 is the section, the one whose vertices a partly finished move would have altered.
    EXPECT_EQ(broken.objects[0].payload, unchanged.objects[0].payload);
}
