/*
 * Checks the container, animation and character data loaders, and the stream reader, against data
 * made in memory. A loader test turns an object graph or XML text into a file in the fixture's
 * folder source, requests it through the database without its extension, and then looks inside the
 * resource or expects none. The reader test needs no database and drives ResourceStreamReader
 * directly over byte streams.
 */
#include "DatabaseTestSupport.h"
#include "resources/database/KitAssetLoaders.h"
#include "resources/database/ResourceStreamReader.h"

#include "ByteVectorStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace amv_test;

namespace {

namespace asset = amv::asset;

// WriteAsset signals failure with an empty result. The expectation records that but does not stop
// the test, so the caller then gets an empty string.
std::string AssetBytes(const asset::AssetFile& file) {
    std::string error;
    const std::vector<uint8_t> bytes =
        asset::WriteAsset(asset::KindRegistry::Shared(), file, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return {bytes.begin(), bytes.end()};
}

// A scene of two nodes, the second with two key frames, and an animation object whose clips
// are `clips` (a clip object is added when there are some).
asset::AssetFile KeyedScene(bool withClip) {
    const asset::KindRegistry& registry = asset::KindRegistry::Shared();
    asset::AssetFile file;
    asset::Object scene = asset::MakeObject(registry, "scene");
    // Fields are taken by position: 1 is the scene's node list and, below, 5 is a node's key list.
    // Reordering a kind's fields would break these lookups.
    const asset::FieldSpec& nodeSpec = registry.Find("scene")->fields[1];
    asset::Record root = asset::MakeRecord(nodeSpec.fields);
    asset::Record door = asset::MakeRecord(nodeSpec.fields);
    door.Set("parent", int32_t{0});
    std::vector<asset::Record> keys;
    for (const float time : {0.0f, 2.0f}) {
        asset::Record key = asset::MakeRecord(nodeSpec.fields[5].fields);
        key.Set("time", time);
        // Scaled by 2, a quarter turn about y, moved to (time, 1, 0).
        key.Set("transform",
                std::vector<float>{0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, time, 1, 0, 1});
        keys.push_back(key);
    }
    door.Set("keys", keys);
    scene.payload.Set("nodes", std::vector<asset::Record>{root, door});
    file.objects.push_back(scene);
    asset::Object animation = asset::MakeObject(registry, "animation");
    if (withClip) {
        asset::Object clip = asset::MakeObject(registry, "clip");
        clip.payload.Set("name", std::string("authored"));
        file.objects.push_back(clip);
        // An index among the file's objects: scene 0, clip 1, animation 2. The clip must therefore
        // be pushed right after the scene.
        animation.payload.Set("clips", std::vector<uint32_t>{1});
    }
    file.objects.push_back(animation);
    return file;
}

class KitAssetLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.database->RegisterLoader(17, new HavokAnimationLoader,
                                   new KRUTemplatedResourceFactory<AnimationAsset>);
        f.database->RegisterLoader(18, new HavokCharacterDataLoader,
                                   new KRUTemplatedResourceFactory<CharacterDataAsset>);
        f.database->RegisterLoader(19, new HkxContainerLoader,
                                   new KRUTemplatedResourceFactory<HkxContainerResource>);
    }

    // Null when the request gives no container. The handle is kept so that the returned pointer
    // stays valid for the whole test; m_handles is declared after f, so the handles are released
    // before the database.
    const HkxContainerResource* Container(const char16_t* name) {
        m_handles.push_back(f.Request(name, true, 19));
        return dynamic_cast<const HkxContainerResource*>(m_handles.back().AsResource());
    }

    DatabaseFixture f;
    std::vector<ResourceHandle> m_handles;
};

TEST_F(KitAssetLoaderTest, ContainersBuildAClipOnlyIntoAnEmptyAnimation) {
    f.folder->Add("a/models/a/door.hkx", AssetBytes(KeyedScene(false)));
    f.folder->Add("a/models/a/gate.hkx", AssetBytes(KeyedScene(true)));
    asset::AssetFile sceneOnly = KeyedScene(false);
    sceneOnly.objects.pop_back();
    f.folder->Add("a/models/a/wall.hkx", AssetBytes(sceneOnly));
    f.folder->Add("a/models/a/bare.hkx", AssetBytes({}));
    // Going by the layout in the next test, 20 bytes hold four header words and "scen", so the
    // file ends inside the first kind name.
    f.folder->Add("a/models/a/broken.hkx", AssetBytes(sceneOnly).substr(0, 20));

    const HkxContainerResource* door = Container(u"Models/Door");
    ASSERT_NE(door, nullptr);
    EXPECT_TRUE(door->HasBuiltClips());
    const std::vector<uint32_t>& clips = door->GetAnimation()->payload.U32s("clips");
    ASSERT_EQ(clips.size(), 1u);
    const asset::Object* clip = door->GetFile().Resolve(clips[0], "clip");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->payload.String("name"), "models/door");
    EXPECT_EQ(clip->payload.F32("duration"), 2.0f);
    EXPECT_EQ(clip->payload.U32("frames"), 2u);
    const auto& tracks = clip->payload.Records("boneTracks");
    ASSERT_EQ(tracks.size(), 1u) << "only the keyed node";
    EXPECT_EQ(tracks[0].U32("bone"), 1u);
    const std::vector<float>& k = tracks[0].F32s("keys");
    // Two keys of 11 floats: time, 3 for position, 4 for rotation, 3 for scale. The second key is
    // 2, then (2, 1, 0), (0, half, 0, half) and (2, 2, 2).
    ASSERT_EQ(k.size(), 22u);
    const float half = std::sqrt(0.5f);
    const std::vector<float> second = {2, 2, 1, 0, 0, half, 0, half, 2, 2, 2};
    for (size_t i = 0; i < second.size(); ++i) {
        // Compared without sign because a quaternion and its negative are the same rotation. half
        // is the sine and cosine of 45 degrees, half the quarter turn.
        EXPECT_NEAR(std::abs(k[11 + i]), std::abs(second[i]), 1e-5f) << i;
    }
    // Elements 5 and 7 are y and w. Equal signs mean +90 degrees and opposite signs -90, which the
    // comparison of absolute values cannot tell apart.
    EXPECT_GT(k[11 + 5] * k[11 + 7], 0.0f) << "a turn of +90 degrees about y";

    const HkxContainerResource* gate = Container(u"Models/Gate");
    ASSERT_NE(gate, nullptr);
    EXPECT_FALSE(gate->HasBuiltClips());
    EXPECT_EQ(gate->GetFile().objects.size(), 3u) << "authored clips are kept as they are";

    const HkxContainerResource* wall = Container(u"Models/Wall");
    ASSERT_NE(wall, nullptr);
    EXPECT_FALSE(wall->HasBuiltClips()) << "no animation object to build into";
    const HkxContainerResource* bare = Container(u"Models/Bare");
    ASSERT_NE(bare, nullptr) << "a container without a scene";
    EXPECT_EQ(bare->GetScene(), nullptr);
    EXPECT_EQ(Container(u"Models/Broken"), nullptr);

    EXPECT_EQ(Container(u"Models/Door"), door) << "one container per path";
}

TEST_F(KitAssetLoaderTest, AContainerThatWouldTakeTooMuchMemoryIsRefusedWithAReport) {
    // One node with 150,000 empty attribute records: 1.2 MB that would take over 19 MB.
    const asset::KindRegistry& registry = asset::KindRegistry::Shared();
    asset::AssetFile file;
    asset::Object scene = asset::MakeObject(registry, "scene");
    const asset::FieldSpec& nodeSpec = registry.Find("scene")->fields[1];
    asset::Record node = asset::MakeRecord(nodeSpec.fields);
    node.Set("attributes",
             std::vector<asset::Record>(150'000, asset::MakeRecord(nodeSpec.fields[4].fields)));
    scene.payload.Set("nodes", std::vector<asset::Record>{node});
    file.objects.push_back(scene);
    std::string error;
    const std::vector<uint8_t> bytes = asset::WriteAsset(registry, file, &error);
    ASSERT_TRUE(bytes.empty()) << "the writer refuses it as the reader does";
    EXPECT_NE(error.find("would take more than"), std::string::npos) << error;

    // Laid out by hand as the writer would have.
    const auto word = [](std::string& out, uint32_t value) {
        for (int b = 0; b < 4; ++b) {
            out.push_back(static_cast<char>(value >> (8 * b)));
        }
    };
    std::string payload;
    // Strings and lists start with a count, so a single 0 is an empty name. 0xffffffff is -1 as a
    // signed parent index.
    for (const uint32_t value : {0u, 1u, 0u, 0xffffffffu, 16u}) { // name, a node, its name and
        word(payload, value);                                     // parent, 16 floats
    }
    // 0x3f800000 is 1.0f, and indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so this
    // is the identity transform.
    for (int i = 0; i < 16; ++i) {
        word(payload, i % 5 == 0 ? 0x3f800000u : 0u);
    }
    // The node's remaining fields follow in order: a reference to nothing, the attribute count,
    // the records at two zero words each, and the key count.
    word(payload, asset::kNoRef);
    word(payload, 150'000);
    payload.append(size_t{8} * 150'000, '\0'); // empty group names and value lists
    word(payload, 0);                          // no keys
    std::string raw;
    // Magic, version, one object, and 5 as the length of the kind name. The payload is built
    // beforehand because its byte count has to stand in front of it.
    for (const uint32_t value : {asset::kAssetMagic, asset::kAssetVersion, 1u, 5u}) {
        word(raw, value);
    }
    raw += "scene";
    word(raw, static_cast<uint32_t>(payload.size()));
    raw += payload;
    f.folder->Add("a/models/a/heavy.hkx", raw);

    EXPECT_EQ(Container(u"Models/Heavy"), nullptr);
    // raw is 1,200,121 bytes, and 8 times that is 9,600,968, below 16,777,216. The report must
    // therefore show the fixed figure, not the product.
    EXPECT_NE(f.logSink.text_.find("Asset 'models/heavy' would take more than 16777216 bytes in "
                                   "memory (8 times its " +
                                   std::to_string(raw.size()) + " bytes); it is not loaded.\n"),
              std::string::npos)
        << f.logSink.text_;
}

TEST_F(KitAssetLoaderTest, AnimationsAndCharacterDataReadTheXmlForm) {
    // The animation names rig and walk before either element appears, so references to later
    // objects must work. Objects keep document order, which turns the ids into indices 1 and 2. A
    // bone's parent may be given by name ("pelvis") or by index ("1").
    f.folder->Add("a/anims/a/walk.xml", R"(<?xml version="1.0"?>
<asset version="1">
  <animation skeletons="rig" clips="walk"/>
  <skeleton id="rig" name="rig">
    <bones>
      <bone name="pelvis" translation="0 1 0" rotation="0 0 0 1" scale="1 1 1"/>
      <bone name="leg" parent="pelvis" translation="0 -0.5 0" rotation="0 0 0 1" scale="1 1 1"/>
      <bone name="foot" parent="1" translation="0 -0.5 0" rotation="0 0 0 1" scale="1 1 1"/>
    </bones>
  </skeleton>
  <clip id="walk" name="walk" duration="1.25" frames="2">
    <annotations><note time="0.5" text="left foot"/></annotations>
  </clip>
  <section vertices="00ff10" indices="0 1 2"/>
</asset>)");
    ResourceHandle walk = f.Request(u"Anims/Walk", true, 17);
    const auto* pack = dynamic_cast<const HavokPackfileResource*>(walk.AsResource());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(walk.Get()->GetType(), 17);
    const asset::AssetFile& file = pack->GetFile();
    ASSERT_EQ(file.objects.size(), 4u);
    EXPECT_EQ(file.objects[0].payload.U32s("skeletons"), std::vector<uint32_t>{1});
    const auto& bones = file.objects[1].payload.Records("bones");
    ASSERT_EQ(bones.size(), 3u);
    EXPECT_EQ(bones[1].I32("parent"), 0);
    EXPECT_EQ(bones[2].I32("parent"), 1);
    EXPECT_EQ(file.objects[2].payload.F32("duration"), 1.25f);
    EXPECT_EQ(file.objects[2].payload.Records("annotations")[0].String("text"), "left foot");
    EXPECT_EQ(file.objects[3].payload.Bytes("vertices"), (std::vector<uint8_t>{0, 255, 16}));

    // This text has no version attribute, so leaving it out must be accepted.
    f.folder->Add("a/chars/a/lion.xml", R"(<asset><skeleton name="lion"/></asset>)");
    ResourceHandle lion = f.Request(u"Chars/Lion", true, 18);
    ASSERT_TRUE(lion);
    EXPECT_EQ(lion.Get()->GetType(), 18);
}

TEST_F(KitAssetLoaderTest, BrokenXmlFormsGiveNoResource) {
    // 4294967296 is one above the largest uint32_t, "abc" has half a byte left over, and two
    // indices make no triangle. Bone a at index 0 names b at index 1, but a parent must come
    // before its child. The last text passes its length, 31, because a plain literal would end at
    // the NUL and leave only the first element.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not xml", "<asset"},
        {"another root", "<assets/>"},
        {"later version",
         "<asset version=\"" + std::to_string(amv::asset::kAssetVersion + 1) + "\"/>"},
        {"unknown kind", "<asset><texture/></asset>"},
        {"unknown attribute", R"(<asset><clip name="a" speed="2"/></asset>)"},
        {"unknown element", R"(<asset><clip><tracks/></clip></asset>)"},
        {"number with a tail", R"(<asset><clip duration="1.5s"/></asset>)"},
        {"number out of range", R"(<asset><clip frames="4294967296"/></asset>)"},
        {"not finite", R"(<asset><clip duration="inf"/></asset>)"},
        {"no such id", R"(<asset><animation clips="run"/></asset>)"},
        {"id taken", R"(<asset><clip id="a"/><clip id="a"/></asset>)"},
        {"reference to another kind", R"(<asset><clip id="a"/><animation skeletons="a"/></asset>)"},
        {"odd hexadecimal", R"(<asset><section vertices="abc"/></asset>)"},
        {"indices not whole triangles", R"(<asset><section indices="0 1"/></asset>)"},
        {"fixed count", R"(<asset><material colour="1 1 1"/></asset>)"},
        {"parent not earlier",
         R"(<asset><skeleton><bones><b name="a" parent="b"/><b name="b"/></bones></skeleton></asset>)"},
        {"NUL inside", std::string("<asset/>\0<asset><clip/></asset>", 31)},
    };
    int n = 0;
    for (const auto& [what, text] : cases) {
        // A fresh name per case, because these requests ask for caching: no case can be answered
        // by an earlier one.
        const std::string name = "broken" + std::to_string(n++);
        f.folder->Add("a/anims/a/" + name + ".xml", text);
        const std::u16string wide = u"Anims/" + std::u16string(name.begin(), name.end());
        EXPECT_FALSE(f.Request(wide.c_str(), true, 17)) << what;
    }
}

TEST(ResourceStreamReaderTest, MarksReachAtMost8191Bytes) {
    // 10,000 bytes are more than the 8,192 read after the rewind, so no short read can disturb the
    // IsOk checks on this reader.
    ByteVectorStream stream(std::vector<uint8_t>(10000, 7));
    ResourceStreamReader reader(stream);
    EXPECT_FALSE(reader.SetMark(8192));
    EXPECT_FALSE(reader.IsMarked());
    ASSERT_TRUE(reader.SetMark(8191));
    std::vector<uint8_t> buffer(8191);
    EXPECT_EQ(reader.Read(buffer.data(), 8191), 8191u);
    EXPECT_TRUE(reader.IsMarked()) << "at the limit, not past it";
    EXPECT_TRUE(reader.RewindToMark());
    EXPECT_EQ(reader.GetPosition(), 0u);
    EXPECT_EQ(reader.Read(buffer.data(), 8191), 8191u);
    EXPECT_EQ(reader.Read(buffer.data(), 1), 1u);
    EXPECT_FALSE(reader.IsMarked()) << "one byte past the limit drops the mark";
    EXPECT_TRUE(reader.IsOk());
    // Losing the mark is no error in itself, as the check above shows; asking to rewind without
    // one is, and it leaves the reader not ok.
    EXPECT_FALSE(reader.RewindToMark());
    EXPECT_FALSE(reader.IsOk());

    ByteVectorStream shortStream(std::vector<uint8_t>(10, 1));
    ResourceStreamReader shortReader(shortStream);
    EXPECT_TRUE(shortReader.Skip(4));
    EXPECT_EQ(shortReader.GetPosition(), 4u);
    // After 4 of 10 bytes are skipped, 6 are left. Read returns that real count, and the reader
    // stops being ok because 100 were asked for.
    EXPECT_EQ(shortReader.Read(buffer.data(), 100), 6u);
    EXPECT_FALSE(shortReader.IsOk()) << "a short read";
}

} // namespace
