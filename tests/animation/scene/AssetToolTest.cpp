#include "platform/asset/AssetFile.h"
#include "tools/assetc/AssetCompiler.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

namespace asset = amv::asset;

const asset::FieldSpec& ListOf(std::string_view kind, std::string_view field) {
    for (const asset::FieldSpec& spec : asset::KindRegistry::Shared().Find(kind)->fields) {
        if (spec.name == field) {
            return spec;
        }
    }
    static const asset::FieldSpec none;
    return none;
}

// Every standard kind, each field given a value that is not its empty one where the checks
// allow it.
asset::AssetFile AllKinds() {
    const asset::KindRegistry& kinds = asset::KindRegistry::Shared();
    asset::AssetFile file;
    auto add = [&](std::string_view kind) -> asset::Record& {
        file.objects.push_back(asset::MakeObject(kinds, kind));
        return file.objects.back().payload;
    };
    asset::Record& material = add("material"); // 0
    material.Set("name", std::string("Bark & \"moss\" <old>"));
    material.Set("colour", std::vector<float>{0.1f, -0.0f, 1e-30f, 3.4e38f});
    asset::Record& section = add("section"); // 1
    section.Set("material", uint32_t{0});
    section.Set("vertices", std::vector<uint8_t>{0, 0x7f, 0x80, 0xff});
    section.Set("indices", std::vector<uint16_t>{0, 65535, 7});
    section.Set("subMaterial", uint32_t{4294967295u});
    section.Set("mapping", std::vector<uint8_t>{1});
    section.Set("colours", std::vector<uint32_t>{0xff00ff00u, 0});
    add("mesh").Set("sections", std::vector<uint32_t>{1, 1}); // 2
    asset::Record& skeleton = add("skeleton");                // 3
    const asset::FieldSpec& bones = ListOf("skeleton", "bones");
    std::vector<asset::Record> boneList;
    for (const int32_t parent : {-1, 0, 0, 2}) {
        asset::Record bone = asset::MakeRecord(bones.fields);
        bone.Set("name", "b" + std::to_string(boneList.size()));
        bone.Set("parent", parent);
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
    skin.Set("inverseBinds", std::vector<float>(16, 1.0f / 3.0f));
    asset::Record& attachment = add("attachment"); // 5
    attachment.Set("bone", int32_t{-5});
    attachment.Set("object", uint32_t{7});
    asset::Record& clip = add("clip"); // 6
    clip.Set("duration", 2.5f);
    asset::Record track = asset::MakeRecord(ListOf("clip", "boneTracks").fields);
    track.Set("keys", std::vector<float>(11, -1.5f));
    clip.Set("boneTracks", std::vector<asset::Record>{track, track});
    asset::Record note = asset::MakeRecord(ListOf("clip", "annotations").fields);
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
    asset::Record group = asset::MakeRecord(nodes.fields[4].fields);
    group.Set("group", std::string("EdgeVectorInfo"));
    asset::Record value = asset::MakeRecord(nodes.fields[4].fields[1].fields);
    value.Set("numbers", std::vector<float>{1, 2, 3, 0});
    group.Set("values", std::vector<asset::Record>{value});
    child.Set("attributes", std::vector<asset::Record>{group});
    asset::Record key = asset::MakeRecord(nodes.fields[5].fields);
    key.Set("time", 0.5f);
    child.Set("keys", std::vector<asset::Record>{key});
    scene.Set("nodes", std::vector<asset::Record>{root, child});
    return file;
}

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

TEST(AssetToolTest, WhatTheFormCannotHoldIsRefused) {
    const asset::KindRegistry& kinds = asset::KindRegistry::Shared();
    asset::AssetFile file = AllKinds();
    file.objects[7].payload.Set("fov", std::numeric_limits<float>::infinity());
    std::string xml;
    std::string error;
    EXPECT_FALSE(WriteAssetXml(file, xml, error));
    EXPECT_NE(error.find("fov"), std::string::npos) << error;

    EXPECT_TRUE(
        CompileAssetXml(kinds, "<asset><mesh sections=\"nowhere\"/></asset>", error).empty());
    EXPECT_NE(error.find("no object with id \"nowhere\""), std::string::npos) << error;
    EXPECT_TRUE(CompileAssetXml(kinds, "<asset><mesh", error).empty());
    EXPECT_TRUE(CompileAssetXml(kinds, "", error).empty());
    const std::vector<uint8_t> empty = CompileAssetXml(kinds, "<asset/>", error);
    EXPECT_EQ(empty.size(), 12u) << "a file without objects";
}

} // namespace
