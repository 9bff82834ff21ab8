/*
 * Checks the asset reader and writer against each other and against files assembled byte by byte.
 * Objects made from a registry's kinds are written, read back and compared, while the raw byte
 * builders produce input that the writer would refuse. The tests cover damaged counts, references
 * and parent links, the limit on memory, the choice of file version and the registration of new
 * kinds. A failed read must report an error and leave no objects behind; a failed write must
 * return no bytes. Raw payloads depend on field order, so a change to a standard kind's layout has
 * to be repeated in the builders.
 */
#include "platform/asset/AssetFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;
using amv::asset::AssetFile;
using amv::asset::FieldSpec;
using amv::asset::FieldType;
using amv::asset::KindRegistry;
using amv::asset::KindSpec;
using amv::asset::kNoRef;
using amv::asset::MakeObject;
using amv::asset::MakeRecord;
using amv::asset::Object;
using amv::asset::ReadAsset;
using amv::asset::Record;
using amv::asset::WriteAsset;

// Bytes laid out by hand, so that files the writer would refuse can be made.
struct Bytes {
    std::vector<uint8_t> data;

    Bytes& U32(uint32_t value) {
        // The lowest byte goes first whatever the host's byte order: 0x04030201 becomes 1, 2, 3,
        // 4.
        for (int b = 0; b < 4; ++b) {
            data.push_back(static_cast<uint8_t>(value >> (8 * b)));
        }
        return *this;
    }
    Bytes& F32(float value) {
        // The bit pattern is copied, not converted, so 1.0f is stored as the word 0x3f800000.
        uint32_t word = 0;
        std::memcpy(&word, &value, 4);
        return U32(word);
    }
    Bytes& Text(const std::string& text) {
        // A string is its byte length followed by its characters, with no terminator and no
        // padding, so an empty one takes four bytes.
        U32(static_cast<uint32_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
        return *this;
    }
};

// The hand-made payloads below are laid out as version 2 files hold them.
std::vector<uint8_t> RawFile(const std::vector<std::pair<std::string, Bytes>>& objects,
                             uint32_t version = 2) {
    Bytes file;
    // The header is three words: magic, version and object count. The version therefore starts at
    // byte 4, which tests use to relabel a finished file. Each object follows as its kind name,
    // its payload size and the payload.
    file.U32(amv::asset::kAssetMagic).U32(version);
    file.U32(static_cast<uint32_t>(objects.size()));
    for (const auto& [kind, payload] : objects) {
        file.Text(kind).U32(static_cast<uint32_t>(payload.data.size()));
        file.data.insert(file.data.end(), payload.data.begin(), payload.data.end());
    }
    return file.data;
}

// A material payload: name, texture, four colour floats.
Bytes MaterialPayload(uint32_t colourCount = 4) {
    Bytes payload;
    // The count is written as given, so passing 3 makes a payload that is consistent in itself but
    // breaks the kind's fixed count of four.
    payload.Text("bark").Text("textures/bark").U32(colourCount);
    for (uint32_t i = 0; i < colourCount; ++i) {
        payload.F32(1.0f);
    }
    return payload;
}

// A section payload: material reference, vertex bytes, indices, sub-material, mapping,
// mapping channel, colours.
Bytes SectionPayload(uint32_t material, uint32_t indexCount) {
    Bytes payload;
    // The word after the vertex count of 4 supplies the four vertex bytes 1, 2, 3, 4 in one go.
    payload.U32(material).U32(4).U32(0x04030201).U32(indexCount);
    // Each word carries two indices, so indexCount must be even: 6 writes three words that read as
    // 0, 1, 0, 1, 0, 1. An odd count would write one index more than it declares.
    for (uint32_t i = 0; i < indexCount; i += 2) {
        payload.U32(0x00010000u); // two 16-bit indices 0 and 1
    }
    payload.U32(0).U32(0).U32(0).U32(0);
    return payload;
}

Bytes SkeletonPayload(const std::vector<int32_t>& parents) {
    Bytes payload;
    payload.Text("rig").U32(static_cast<uint32_t>(parents.size()));
    for (size_t i = 0; i < parents.size(); ++i) {
        // Parents are signed, and the cast keeps the bits: -1 is stored as 0xffffffff.
        payload.Text("b" + std::to_string(i)).U32(static_cast<uint32_t>(parents[i]));
        payload.U32(3).F32(0).F32(0).F32(0);
        // Every bone gets zero translation, the rotation 0, 0, 0, 1 and unit scale, each with its
        // count in front, so the parent index is the one thing that varies between cases.
        payload.U32(4).F32(0).F32(0).F32(0).F32(1);
        payload.U32(3).F32(1).F32(1).F32(1);
    }
    payload.U32(0);
    return payload;
}

// One file with an object of every standard kind, referring to each other.
AssetFile EveryKind(const KindRegistry& registry) {
    // References are positions in file.objects, so the order of the push_back calls matters:
    // inserting an object earlier shifts every number used further down. The number after each
    // push is that object's position.
    AssetFile file;
    Object material = MakeObject(registry, "material");
    material.payload.Set("name", "bark"s);
    material.payload.Set("texture", "textures/bark"s);
    material.payload.Set("colour", std::vector<float>{0.5f, 0.25f, 1.0f, 1.0f});
    file.objects.push_back(material); // 0

    Object section = MakeObject(registry, "section");
    section.payload.Set("material", uint32_t{0});
    section.payload.Set("vertices", std::vector<uint8_t>{1, 2, 3, 255});
    // 65535 here and 255 among the vertices are the largest values of their types, so a narrowing
    // or sign mistake would show in the comparison.
    section.payload.Set("indices", std::vector<uint16_t>{0, 1, 65535});
    section.payload.Set("subMaterial", uint32_t{7});
    section.payload.Set("colours", std::vector<uint32_t>{0xff00ff00u});
    file.objects.push_back(section); // 1

    Object mesh = MakeObject(registry, "mesh");
    mesh.payload.Set("name", "trunk"s);
    // The same section is named twice, since a reference array may repeat an object.
    mesh.payload.Set("sections", std::vector<uint32_t>{1, 1});
    file.objects.push_back(mesh); // 2

    Object skeleton = MakeObject(registry, "skeleton");
    const amv::asset::KindSpec* skeletonKind = registry.Find("skeleton");
    std::vector<Record> bones;
    for (int32_t parent : {-1, 0, 1}) {
        Record bone = MakeRecord(skeletonKind->fields[1].fields);
        // The size is read before the push, so the names run bone0, bone1, bone2, and the parents
        // -1, 0, 1 form a chain.
        bone.Set("name", "bone" + std::to_string(bones.size()));
        bone.Set("parent", parent);
        bone.Set("translation", std::vector<float>{0.0f, 1.0f, float(bones.size())});
        bones.push_back(std::move(bone));
    }
    skeleton.payload.Set("bones", std::move(bones));
    file.objects.push_back(skeleton); // 3

    Object skin = MakeObject(registry, "skin");
    skin.payload.Set("mesh", uint32_t{2});
    skin.payload.Set("skeleton", uint32_t{3});
    skin.payload.Set("boneMap", std::vector<uint16_t>{2, 0});
    // Two boneMap entries need 32 floats, sixteen for each bone.
    skin.payload.Set("inverseBinds", std::vector<float>(32, 0.5f));
    file.objects.push_back(skin); // 4

    Object attachment = MakeObject(registry, "attachment");
    attachment.payload.Set("bone", int32_t{2});
    attachment.payload.Set("object", uint32_t{2});
    file.objects.push_back(attachment); // 5

    Object clip = MakeObject(registry, "clip");
    const amv::asset::KindSpec* clipKind = registry.Find("clip");
    clip.payload.Set("name", "walk"s);
    clip.payload.Set("duration", 1.5f);
    Record track = MakeRecord(clipKind->fields[3].fields);
    track.Set("bone", uint32_t{1});
    track.Set("keys", std::vector<float>(22, -2.0f));
    clip.payload.Set("boneTracks", std::vector<Record>{track});
    Record note = MakeRecord(clipKind->fields[5].fields);
    note.Set("time", 0.75f);
    note.Set("text", "step"s);
    clip.payload.Set("annotations", std::vector<Record>{note, note});
    file.objects.push_back(clip); // 6

    Object animation = MakeObject(registry, "animation");
    animation.payload.Set("skeletons", std::vector<uint32_t>{3});
    animation.payload.Set("clips", std::vector<uint32_t>{6});
    animation.payload.Set("skins", std::vector<uint32_t>{4});
    animation.payload.Set("attachments", std::vector<uint32_t>{5});
    file.objects.push_back(animation); // 7

    Object camera = MakeObject(registry, "camera");
    // Fields that are not set keep the defaults from MakeObject and are written and compared as
    // well.
    camera.payload.Set("fov", 0.9f);
    camera.payload.Set("up", std::vector<float>{0, 1, 0, 0});
    file.objects.push_back(camera); // 8

    Object scene = MakeObject(registry, "scene");
    const amv::asset::KindSpec* sceneKind = registry.Find("scene");
    const FieldSpec& nodeSpec = sceneKind->fields[1];
    Record root = MakeRecord(nodeSpec.fields);
    root.Set("name", "root"s);
    Record child = MakeRecord(nodeSpec.fields);
    child.Set("name", "trunk"s);
    // Parent 0 is the root's place in the node list, not an object position; object 2 on the next
    // line does count in file.objects and names the mesh.
    child.Set("parent", int32_t{0});
    child.Set("object", uint32_t{2});
    Record group = MakeRecord(nodeSpec.fields[4].fields);
    group.Set("group", "game"s);
    Record attribute = MakeRecord(nodeSpec.fields[4].fields[1].fields);
    attribute.Set("name", "hide"s);
    attribute.Set("numbers", std::vector<float>{3.0f});
    group.Set("values", std::vector<Record>{attribute});
    child.Set("attributes", std::vector<Record>{group});
    Record key = MakeRecord(nodeSpec.fields[5].fields);
    key.Set("time", 0.5f);
    child.Set("keys", std::vector<Record>{key});
    scene.payload.Set("nodes", std::vector<Record>{root, child});
    file.objects.push_back(scene); // 9
    return file;
}

TEST(AssetFileTest, EveryStandardKindSurvivesWriteAndRead) {
    const KindRegistry registry = KindRegistry::WithStandardKinds();
    const AssetFile written = EveryKind(registry);
    std::string error;
    const std::vector<uint8_t> bytes = WriteAsset(registry, written, &error);
    ASSERT_FALSE(bytes.empty()) << error;

    AssetFile read;
    const auto result = ReadAsset(registry, bytes.data(), bytes.size(), read);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(read.objects.size(), written.objects.size());
    for (size_t i = 0; i < read.objects.size(); ++i) {
        EXPECT_EQ(read.objects[i].KindName(), written.objects[i].KindName());
        EXPECT_EQ(read.objects[i].payload.values, written.objects[i].payload.values) << i;
    }
    // Writing what was read must give identical bytes, which also catches differences that
    // comparing values alone could miss, such as the file version.
    EXPECT_EQ(WriteAsset(registry, read), bytes);

    // Found by kind name, references followed by index.
    const Object* scene = read.FindFirst("scene");
    ASSERT_NE(scene, nullptr);
    const Record& trunk = scene->payload.Records("nodes")[1];
    EXPECT_EQ(trunk.I32("parent"), 0);
    const Object* mesh = read.Resolve(trunk.U32("object"), "mesh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->payload.String("name"), "trunk");
    EXPECT_EQ(trunk.Records("attributes")[0].Records("values")[0].F32s("numbers"),
              std::vector<float>{3.0f});
    // Resolve checks the kind along with the index: object 2 exists, but it is a mesh, so asking
    // for a skin gives null.
    EXPECT_EQ(read.Resolve(trunk.U32("object"), "skin"), nullptr);
    EXPECT_EQ(read.FindAll("mesh"), std::vector<uint32_t>{2});
    EXPECT_EQ(read.objects[1].payload.U16s("indices"), (std::vector<uint16_t>{0, 1, 65535}));
    EXPECT_EQ(read.objects[0].payload.U32("name"), 0u) << "a string is no number";
    // An unknown field reads as 0 rather than failing, so a caller cannot tell it from a stored 0
    // by the result alone.
    EXPECT_EQ(read.objects[8].payload.U32("missing"), 0u);
    // EveryKind never sets a scale, so these ones come from the field's defaults.
    EXPECT_EQ(read.objects[3].payload.Records("bones")[0].F32s("scale"),
              (std::vector<float>{1, 1, 1}))
        << "a new bone is not collapsed";
}

TEST(AssetFileTest, HandMadeFileReadsAndEveryShorterPrefixIsRefused) {
    const KindRegistry registry = KindRegistry::WithStandardKinds();
    const std::vector<uint8_t> bytes =
        RawFile({{"section", SectionPayload(1, 6)}, {"material", MaterialPayload()}});
    AssetFile file;
    ASSERT_TRUE(ReadAsset(registry, bytes.data(), bytes.size(), file).ok);
    EXPECT_EQ(file.objects[0].payload.U16s("indices"), (std::vector<uint16_t>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(file.objects[0].payload.U32("material"), 1u) << "a reference may look ahead";
    EXPECT_EQ(file.objects[1].payload.String("effect"), "") << "older materials name no effect";
    // Cutting the file at each length hits every count, string and number at its start and in the
    // middle. The buffer keeps its full size, so the reader must go by the size passed in.
    for (size_t size = 0; size < bytes.size(); ++size) {
        const auto result = ReadAsset(registry, bytes.data(), size, file);
        EXPECT_FALSE(result.ok) << size;
        // The first pass starts with the two objects of the successful read still in file, so a
        // failing read must clear its output, not merely leave it alone.
        EXPECT_TRUE(file.objects.empty());
    }
}

TEST(AssetFileTest, BrokenCountsAndReferencesAreRefused) {
    const KindRegistry registry = KindRegistry::WithStandardKinds();
    Bytes hugeCount;
    // The name is intact, and the length of the texture string claims about 4 GB with nothing
    // behind it.
    hugeCount.Text("bark").U32(0xffffffffu);
    Bytes extraField = MaterialPayload();
    // One more word than the version 2 fields need; the object's declared size includes it, so the
    // fields end before the payload does.
    extraField.U32(0);
    Bytes noneMesh;
    // The skin's mesh is left empty, its skeleton is 1 and both arrays have no entries. The mesh
    // field comes first, so it is the one named in the error.
    noneMesh.U32(kNoRef).U32(1).U32(0).U32(0);
    Bytes noneMaterial = SectionPayload(kNoRef, 0);
    Bytes badVersion;
    // No objects follow, so the version is the one thing that can be refused.
    badVersion.U32(amv::asset::kAssetMagic).U32(amv::asset::kAssetVersion + 1).U32(0);
    Bytes countPastEnd;
    // Two objects are announced and the file ends right there.
    countPastEnd.U32(amv::asset::kAssetMagic).U32(amv::asset::kAssetVersion).U32(2);
    std::vector<uint8_t> trailing = RawFile({{"material", MaterialPayload()}});
    trailing.push_back(0);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        std::string error;
    };
    // Most entries carry one fault and part of the message expected for it. Four indices fail
    // because triangles need multiples of 3. A lone section naming object 1 points past the end,
    // while one naming object 0 points at itself, which is in range but no material. Parents -1,
    // 0, 0, 2 all name earlier bones; in -1, 1 the second bone names itself.
    const std::vector<Case> cases = {
        {"empty file", {}, false, "not an asset file"},
        {"wrong magic", {'A', 'M', 'V', 'B', 1, 0, 0, 0, 0, 0, 0, 0}, false, "not an asset file"},
        {"later version", badVersion.data, false,
         "asset version " + std::to_string(amv::asset::kAssetVersion + 1) + " is not supported"},
        {"more objects than bytes", countPastEnd.data, false, "object count runs past"},
        {"no objects", RawFile({}), true, ""},
        {"unknown kind", RawFile({{"texture", Bytes{}}}), false, "unknown kind \"texture\""},
        {"bytes after the last object", trailing, false, "bytes after the last object"},
        {"fixed count differs", RawFile({{"material", MaterialPayload(3)}}), false,
         "object 0 (material), colour: count differs"},
        {"count past the object", RawFile({{"material", hugeCount}}), false,
         "texture: count runs past"},
        {"payload longer than its fields", RawFile({{"material", extraField}}), false,
         "bytes after the last field"},
        {"index count not whole triangles",
         RawFile({{"section", SectionPayload(1, 4)}, {"material", MaterialPayload()}}), false,
         "indices: count is not a multiple"},
        {"reference out of range", RawFile({{"section", SectionPayload(1, 0)}}), false,
         "material: reference out of range"},
        {"reference to another kind",
         RawFile({{"section", SectionPayload(0, 0)}, {"material", MaterialPayload()}}), false,
         "reference to an object of another kind"},
        {"optional reference left empty", RawFile({{"section", noneMaterial}}), true, ""},
        {"required reference left empty", RawFile({{"skin", noneMesh}}), false,
         "mesh: reference out of range"},
        {"parents before children", RawFile({{"skeleton", SkeletonPayload({-1, 0, 0, 2})}}), true,
         ""},
        {"bone its own parent", RawFile({{"skeleton", SkeletonPayload({-1, 1})}}), false,
         "bones[1].parent: parent index is not an earlier record"},
        {"parent after the child", RawFile({{"skeleton", SkeletonPayload({1, -1})}}), false,
         "bones[0].parent"},
        {"parent below -1", RawFile({{"skeleton", SkeletonPayload({-2})}}), false, "parent index"},
    };
    for (const Case& c : cases) {
        AssetFile file;
        const auto result = ReadAsset(registry, c.bytes.data(), c.bytes.size(), file);
        EXPECT_EQ(result.ok, c.ok) << c.what << ": " << result.error;
        // For accepted cases the expected text is empty and is found in any string, so this line
        // tests the message of refused files.
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.what << ": " << result.error;
        if (!c.ok) {
            EXPECT_TRUE(file.objects.empty()) << c.what;
        }
    }
}

// A scene of one node holding `empty` attribute records with nothing in them (eight bytes each
// in the file) and `keys` key frames (72 bytes each).
std::vector<uint8_t> NodeOfRecords(uint32_t empty, uint32_t keys) {
    Bytes scene;
    scene.Text("").U32(1);
    // kNoRef fills the parent's place here with the bits of -1, the one parent that the first node
    // can have.
    scene.Text("").U32(kNoRef).U32(16);
    for (int i = 0; i < 16; ++i) {
        // Elements 0, 5, 10 and 15 are the diagonal, so this writes an identity matrix.
        scene.F32(i % 5 == 0 ? 1.0f : 0.0f);
    }
    scene.U32(kNoRef).U32(empty);
    for (uint32_t i = 0; i < empty; ++i) {
        // An empty name and a count of 0 are two words, yet each pair becomes a whole record in
        // memory. That gap between bytes and memory is what the budget test uses.
        scene.Text("").U32(0);
    }
    scene.U32(keys);
    for (uint32_t i = 0; i < keys; ++i) {
        scene.F32(static_cast<float>(i)).U32(16);
        for (int k = 0; k < 16; ++k) {
            scene.F32(k % 5 == 0 ? 1.0f : 0.0f);
        }
    }
    return RawFile({{"scene", scene}});
}

TEST(AssetFileTest, RecordsThatWouldTakeFarMoreMemoryThanTheirBytesAreRefused) {
    const KindRegistry registry = KindRegistry::WithStandardKinds();
    // 1.6 MB of empty records would take over 25 MB: more than the 16 MiB a file this small
    // may take, and more than 8 times its size.
    const std::vector<uint8_t> empty = NodeOfRecords(200'000, 0);
    AssetFile file;
    amv::asset::ReadResult result = ReadAsset(registry, empty.data(), empty.size(), file);
    EXPECT_FALSE(result.ok);
    // The flag separates a file that is too costly to hold from one that is malformed; both give
    // ok == false.
    EXPECT_TRUE(result.overBudget);
    EXPECT_TRUE(file.objects.empty());
    EXPECT_NE(result.error.find("object 0 (scene), nodes[0].attributes: the objects would take "
                                "more than 16777216 bytes in memory (8 times the file's " +
                                std::to_string(empty.size()) + " bytes)"),
              std::string::npos)
        << result.error;

    // Records with something in them stay well within it, in a file of the same size or more.
    const std::vector<uint8_t> keyed = NodeOfRecords(0, 40'000);
    ASSERT_GT(keyed.size(), empty.size());
    result = ReadAsset(registry, keyed.data(), keyed.size(), file);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.overBudget);
    ASSERT_EQ(file.objects.size(), 1u);
    EXPECT_EQ(file.objects[0].payload.Records("nodes")[0].Records("keys").size(), 40'000u);
    // The budget is the larger of the floor and 8 times the file size. 100 bytes fall to the
    // floor; 10 MiB gives 80 MiB. The two meet at a file of 2 MiB.
    EXPECT_EQ(amv::asset::MemoryBudget(100), amv::asset::kMemoryFloor);
    EXPECT_EQ(amv::asset::MemoryBudget(size_t{10} << 20), uint64_t{80} << 20);
}

TEST(AssetFileTest, WriterRefusesWhatTheReaderWould) {
    const KindRegistry registry = KindRegistry::WithStandardKinds();
    const KindRegistry other = KindRegistry::WithStandardKinds();
    AssetFile file = EveryKind(registry);
    std::string error;

    // Each case damages its own copy, so one fault cannot hide another and file stays valid for
    // the next.
    AssetFile badRef = file;
    // The file has ten objects, 0 to 9, so 10 is the first position out of range.
    badRef.objects[2].payload.Set("sections", std::vector<uint32_t>{1, 10});
    EXPECT_TRUE(WriteAsset(registry, badRef, &error).empty());
    EXPECT_NE(error.find("reference out of range"), std::string::npos) << error;

    AssetFile wrongType = file;
    // Writing into values directly goes around the type check in Set, which is the way to get a
    // wrong type as far as the writer. Set itself refuses the same value a few lines below and
    // returns false.
    wrongType.objects[0].payload.values[0] = 1.0f; // the name is a string
    EXPECT_TRUE(WriteAsset(registry, wrongType, &error).empty());
    EXPECT_NE(error.find("field name holds a value of another type"), std::string::npos);
    EXPECT_FALSE(file.objects[0].payload.Set("name", 1.0f));
    EXPECT_FALSE(file.objects[0].payload.Set("nothing", "x"s));

    AssetFile unknown = file;
    unknown.objects.push_back(MakeObject(registry, "texture"));
    EXPECT_TRUE(WriteAsset(registry, unknown, &error).empty());
    // The other registry has kinds with the same names, but an object belongs to the registry it
    // was made from, and the names alone do not make it acceptable.
    EXPECT_TRUE(WriteAsset(other, file, &error).empty()) << "kinds of another registry";

    AssetFile shortRecord = file;
    auto& nodes = std::get<std::vector<Record>>(*shortRecord.objects[9].payload.Find("nodes"));
    // The node now has one value fewer than its kind has fields, and the writer must notice this
    // instead of reading past the end.
    nodes[1].values.pop_back();
    EXPECT_TRUE(WriteAsset(registry, shortRecord, &error).empty());
}

// A physics system of one box body, with the frames given.
AssetFile BoxSystem(const KindRegistry& registry, const std::vector<Record>& frames) {
    AssetFile file;
    Object system = MakeObject(registry, "physicsSystem");
    const FieldSpec& bodySpec = registry.Find("physicsSystem")->fields[1];
    Record body = MakeRecord(bodySpec.fields);
    body.Set("name", "crate"s);
    body.Set("shape", uint32_t{1});
    body.Set("size", std::vector<float>{1, 1, 1});
    body.Set("frames", frames);
    system.payload.Set("bodies", std::vector<Record>{body});
    file.objects.push_back(system);
    return file;
}

TEST(AssetFileTest, FilesAreWrittenAtTheOldestVersionThatHoldsThem) {
    const KindRegistry registry = KindRegistry::WithStandardKinds();
    const auto versionOf = [](const std::vector<uint8_t>& bytes) {
        // Two bytes of the version word are enough for small version numbers. Anything too short
        // to hold the word, such as the empty result of a failed write, gives 0.
        return bytes.size() < 8 ? 0u : uint32_t{bytes[4]} | uint32_t{bytes[5]} << 8;
    };
    // Without frames a body is as version 1 laid it out, so the files made before frames
    // read as they did.
    std::string error;
    const std::vector<uint8_t> plain = WriteAsset(registry, BoxSystem(registry, {}), &error);
    ASSERT_FALSE(plain.empty()) << error;
    EXPECT_EQ(versionOf(plain), 1u);
    EXPECT_EQ(amv::asset::OldestVersionFor(EveryKind(registry)), 1u);
    // The body is laid out by hand with the default values spelled out and no frame count at its
    // end. This fixes the version 1 layout independently of the writer.
    Bytes body;
    body.Text("crate").U32(1).U32(3).F32(1).F32(1).F32(1).U32(kNoRef).U32(3).F32(0).F32(0).F32(0);
    body.U32(4).F32(0).F32(0).F32(0).F32(1).U32(0).F32(0).F32(0).F32(0).U32(0);
    Bytes system;
    system.Text("").U32(1);
    system.data.insert(system.data.end(), body.data.begin(), body.data.end());
    system.U32(0);
    std::vector<uint8_t> versionOne = RawFile({{"physicsSystem", system}});
    // RawFile stamps version 2; the low byte of the version word is at offset 4, directly behind
    // the magic.
    versionOne[4] = 1;
    EXPECT_EQ(plain, versionOne);
    AssetFile read;
    ASSERT_TRUE(ReadAsset(registry, versionOne.data(), versionOne.size(), read).ok);
    EXPECT_TRUE(read.objects[0].payload.Records("bodies")[0].Records("frames").empty());

    // Frames make it a version 2 file, and come back.
    const std::vector<FieldSpec>& bodyFields = registry.Find("physicsSystem")->fields[1].fields;
    // The field is looked up by name, so later additions to the body do not disturb this test.
    const auto frameField = std::find_if(bodyFields.begin(), bodyFields.end(),
                                         [](const FieldSpec& f) { return f.name == "frames"; });
    ASSERT_NE(frameField, bodyFields.end());
    const FieldSpec& frameSpec = *frameField;
    Record root = MakeRecord(frameSpec.fields);
    root.Set("name", "BaseFrame"s);
    root.Set("parent", int32_t{-1});
    root.Set("position", std::vector<float>{0, -0.5f, 0.9f});
    // The copy also takes over the root's position; name and parent are replaced.
    Record top = root;
    top.Set("name", "Top"s);
    top.Set("parent", int32_t{0});
    const AssetFile framed = BoxSystem(registry, {root, top});
    const std::vector<uint8_t> bytes = WriteAsset(registry, framed, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    EXPECT_EQ(versionOf(bytes), 2u);
    ASSERT_TRUE(ReadAsset(registry, bytes.data(), bytes.size(), read).ok);
    EXPECT_EQ(read.objects[0].payload.values, framed.objects[0].payload.values);
    // A version 2 file keeps its version when rewritten, frames or not.
    Bytes versionTwo;
    versionTwo.Text("").U32(1);
    versionTwo.data.insert(versionTwo.data.end(), body.data.begin(), body.data.end());
    // The first 0 is the body's empty frame list, which version 2 always stores; the second is the
    // word that also closes the version 1 system.
    versionTwo.U32(0).U32(0);
    const std::vector<uint8_t> emptyFrames = RawFile({{"physicsSystem", versionTwo}});
    ASSERT_TRUE(ReadAsset(registry, emptyFrames.data(), emptyFrames.size(), read).ok);
    EXPECT_EQ(read.version, 2u);
    // The oldest version able to hold this content is 1, yet the output must match the version 2
    // input. The version read into the file therefore acts as a lower limit when writing.
    EXPECT_EQ(WriteAsset(registry, read), emptyFrames);
    // The version decides the layout: a version 1 file has no room for them.
    std::vector<uint8_t> relabelled = bytes;
    // Read as version 1, the body ends before its frames, so the frame data falls where the
    // system's next field is expected and the file is refused.
    relabelled[4] = 1;
    EXPECT_FALSE(ReadAsset(registry, relabelled.data(), relabelled.size(), read).ok);

    // A body's own damping makes a version 4 file and comes back; a body at the physics
    // kit's defaults stays as it was, and an older file reads those defaults.
    AssetFile damped = BoxSystem(registry, {});
    // Set on the system would replace the whole body list, so the one body is reached through the
    // stored vector and changed in place.
    std::get<std::vector<Record>>(*damped.objects[0].payload.Find("bodies"))[0].Set(
        "damping", std::vector<float>{0.3f, 0.9f});
    const std::vector<uint8_t> dampedBytes = WriteAsset(registry, damped, &error);
    ASSERT_FALSE(dampedBytes.empty()) << error;
    EXPECT_EQ(versionOf(dampedBytes), 4u);
    ASSERT_TRUE(ReadAsset(registry, dampedBytes.data(), dampedBytes.size(), read).ok);
    EXPECT_EQ(read.objects[0].payload.Records("bodies")[0].F32s("damping"),
              (std::vector<float>{0.3f, 0.9f}));
    // The same output object held the damped body a moment ago, so the values checked next must
    // come from the defaults for a field the old layout lacks.
    ASSERT_TRUE(ReadAsset(registry, versionOne.data(), versionOne.size(), read).ok);
    EXPECT_EQ(read.objects[0].payload.Records("bodies")[0].F32s("damping"),
              (std::vector<float>{0.0f, 0.05f}));

    // A kind may not name a version the files do not have.
    KindRegistry later = KindRegistry::WithStandardKinds();
    FieldSpec future{"f", FieldType::U32, "", false, 0, 1, {}, {}};
    // One past the newest version is refused, and so is 0 below, because a field must name a
    // version that files can have. The two kinds have different names, so the second cannot fail
    // as a repeat.
    future.since = amv::asset::kAssetVersion + 1;
    EXPECT_FALSE(later.Register({"future", {future}}));
    future.since = 0;
    EXPECT_FALSE(later.Register({"never", {future}}));
}

TEST(AssetFileTest, LaterKindsGetTheSameChecks) {
    KindRegistry registry = KindRegistry::WithStandardKinds();
    FieldSpec graphs{"graphs", FieldType::RefArray, "clip", false, 0, 1, {}, {}};
    FieldSpec nodes{"nodes", FieldType::Records, "", false, 0, 1, {}, {}};
    // A parent index is legal inside records, where it can name an earlier one. The weights must
    // come in multiples of 2.
    nodes.fields = {{"parent", FieldType::ParentIndex, "", false, 0, 1, {}, {}},
                    {"weights", FieldType::F32Array, "", false, 0, 2, {}, {}}};
    ASSERT_TRUE(registry.Register({"behaviour", {graphs, nodes}}));
    EXPECT_FALSE(registry.Register({"behaviour", {}})) << "a taken name";

    Bytes fine;
    // No graphs and two nodes: the first has parent -1 and weights 1 and 2, the second has parent
    // 0 and no weights. Zero is a multiple of 2, so an empty array passes.
    fine.U32(0).U32(2).U32(0xffffffffu).U32(2).F32(1).F32(2).U32(0).U32(0);
    AssetFile file;
    auto bytes = RawFile({{"behaviour", fine}});
    EXPECT_TRUE(ReadAsset(registry, bytes.data(), bytes.size(), file).ok);
    Bytes oddWeights;
    // One node with a single weight breaks the multiple of 2.
    oddWeights.U32(0).U32(1).U32(0xffffffffu).U32(1).F32(1);
    bytes = RawFile({{"behaviour", oddWeights}});
    EXPECT_FALSE(ReadAsset(registry, bytes.data(), bytes.size(), file).ok);
    Bytes wrongKind;
    // One graph reference to object 0, which is this behaviour object itself and not a clip.
    wrongKind.U32(1).U32(0).U32(0);
    bytes = RawFile({{"behaviour", wrongKind}});
    const auto result = ReadAsset(registry, bytes.data(), bytes.size(), file);
    EXPECT_NE(result.error.find("another kind"), std::string::npos) << result.error;

    const KindRegistry standard = KindRegistry::WithStandardKinds();
    EXPECT_FALSE(ReadAsset(standard, bytes.data(), bytes.size(), file).ok)
        << "a kind another registry knows is unknown here";

    struct Malformed {
        const char* what;
        KindSpec fieldSpec;
    };
    const FieldSpec plain{"a", FieldType::U32, "", false, 0, 1, {}, {}};
    FieldSpec emptyRecords{"r", FieldType::Records, "", false, 0, 1, {}, {}};
    FieldSpec parentOutside{"p", FieldType::ParentIndex, "", false, 0, 1, {}, {}};
    FieldSpec zeroMultiple{"z", FieldType::F32Array, "", false, 0, 0, {}, {}};
    // A fixed count of 5 can never be a multiple of 2, so no file could satisfy this field and it
    // is refused at registration.
    FieldSpec fixedNotMultiple{"f", FieldType::F32Array, "", false, 5, 2, {}, {}};
    FieldSpec defaultsOnPlain = plain;
    defaultsOnPlain.defaults = {1};
    // Three defaults are given for a field of exactly four values.
    FieldSpec defaultsOffCount{"d", FieldType::F32Array, "", false, 4, 1, {}, {0, 0, 1}};
    FieldSpec fieldsOnPlain = plain;
    fieldsOnPlain.fields = {plain};
    // The entries use different kind names, so none is refused because an earlier one took its
    // name. The set shows that a layout is checked when it is registered, before any file uses it.
    const std::vector<Malformed> malformed = {
        {"no name", {"", {plain}}},
        {"repeated field", {"k1", {plain, plain}}},
        {"nameless field", {"k2", {{"", FieldType::U32, "", false, 0, 1, {}, {}}}}},
        {"records without fields", {"k3", {emptyRecords}}},
        {"parent index outside records", {"k4", {parentOutside}}},
        {"count multiple of zero", {"k5", {zeroMultiple}}},
        {"fixed count no multiple", {"k6", {fixedNotMultiple}}},
        {"fields on a plain field", {"k7", {fieldsOnPlain}}},
        {"defaults on a plain field", {"k8", {defaultsOnPlain}}},
        {"defaults off the fixed count", {"k9", {defaultsOffCount}}},
    };
    for (const Malformed& m : malformed) {
        EXPECT_FALSE(registry.Register(m.fieldSpec)) << m.what;
    }
}

} // namespace
