/*
 * Checks the helpers that complete an entity while it is built: default description values,
 * effects tied to mesh modification, skeleton and bone access, and the hooks that run afterwards.
 * For the effects, a test writes a list onto an entity, the builder turns each usable entry into
 * an effect registered under the entity's guid, and the modification manager then drives those
 * effects frame by frame. Time comes from a clock whose step the test sets, so durations are exact
 * sums of steps. The remaining tests use small doubles that record which pose, bone or line they
 * were asked for.
 */
#include "world/construction/ConstructionHelpers.h"
#include "../../resources/database/DatabaseTestSupport.h"
#include "app/flow/StoryDataReads.h"
#include "core/math/Vector3.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "render/entity/MeshModificationManager.h"
#include "render/particles/ParticleEffectSet.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "tests/world/attach/AttachDoubles.h"
#include "world/construction/MeshModificationEffects.h"
#include "world/construction/ModelComponent.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(DescriptionDefaultsTest, FillsOnlyWhatIsMissing) {
    DescriptionDefaults defaults;
    KRIntrusivePointer<KRPropertyMap> bare(new KRPropertyMap());
    defaults.Apply(*bare);
    // The fallback of -1 is neither a default nor a value set here, so a key that was never
    // written would show up.
    EXPECT_EQ(story_data::ReadInt(*bare, kWorldKeyMotionType, -1), 1);
    EXPECT_EQ(story_data::ReadInt(*bare, kWorldKeyControllerType, -1), 0);
    // Checked in two steps, because an empty path alone would not tell a key written with an empty
    // name from a key that is missing.
    EXPECT_TRUE(bare->Get(kWorldKeyModelName)->HasValue());
    EXPECT_TRUE(story_data::ReadPath(*bare, kWorldKeyModelName).IsEmpty());

    KRIntrusivePointer<KRPropertyMap> full(new KRPropertyMap());
    // These values differ from the defaults of 1 and 0, so any overwriting would be noticed.
    KRPropertyMap::SetInt(*full, kWorldKeyMotionType, 2);
    KRPropertyMap::SetInt(*full, kWorldKeyControllerType, 4);
    KRPropertyMap::SetUnicodeString(*full, kWorldKeyModelName, KRUnicodeString(u"Objects/Hut"));
    defaults.Apply(*full);
    EXPECT_EQ(story_data::ReadInt(*full, kWorldKeyMotionType, -1), 2);
    EXPECT_EQ(story_data::ReadInt(*full, kWorldKeyControllerType, -1), 4);
    EXPECT_EQ(story_data::ReadPath(*full, kWorldKeyModelName), UnicodeStringToken(u"Objects/Hut"));
}

class RecordingSounds final : public IEntitySoundPlayer {
public:
    void Play(const StringToken& sound, uint32_t guid) override {
        // A std::string cannot be built from a null pointer, so this relies on nameless sounds
        // having been turned away before they are played.
        played.push_back(std::string(sound.CStr()) + " " + std::to_string(guid));
    }
    std::vector<std::string> played;
};

// `name` is stored under a different key for each type: the particle system for "Particle", the
// sound name for any other type.
struct EffectEntry {
    const char* type;
    const char* name = nullptr;
    bool offset = false;
};

// Writes the list the builder reads. As with the attachment descriptions, a null name leaves its
// key out, while "" writes an empty one, and the two are tested as separate cases.
void SetEffects(IKRPropertyContainer& entity, std::initializer_list<EffectEntry> entries) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const EffectEntry& e : entries) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*map, kWorldKeyMeshModificationEffectType,
                                      StringToken(e.type));
        if (e.name != nullptr && std::string(e.type) == "Particle") {
            // Widens character by character, which is right only for plain ASCII names such as the
            // ones used here.
            std::u16string wide(e.name, e.name + std::char_traits<char>::length(e.name));
            KRPropertyMap::SetUnicodeString(*map, StringToken("ParticleSystem"),
                                            KRUnicodeString(wide.c_str()));
        } else if (e.name != nullptr) {
            KRPropertyMap::SetStringToken(*map, kWorldKeySoundName, StringToken(e.name));
        }
        if (e.offset) {
            // Always two units up the y axis, which is the 2 expected of the placed particle
            // system.
            Matrix44 up;
            up.Translation(0.0f, 2.0f, 0.0f);
            KRPropertyMap::SetTransform(*map, StringToken("OffsetTransform"), up);
        }
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map.Get()));
    }
    KRPropertyMap::SetObject(entity, kWorldKeyEffectsOnMeshModification, list.Get());
}

class MeshEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loader has to be registered before any effect asks the database for a .psys file.
        RegisterParticleSystemLoader(*db.database);
        // One particle that stands where the system is placed.
        db.package->Add("effects/puff.psys", "<layer><emitter name=\"Cone\"><param id=\"4\">0"
                                             "</param><param id=\"5\">0</param><param id=\"8\">"
                                             "5</param></emitter><renderer name=\"Basic\"/>"
                                             "</layer>");
    }
    void TearDown() override {
        // The builder was given the database pointer, so it goes before the database lets go of
        // its entries.
        builder.reset();
        db.database->ReleaseUnreferenced();
    }
    void MakeBuilder() {
        builder = std::make_unique<MeshModificationEffectsBuilder>(
            db.database.get(), &meshes, MeshEffectServices{&particles, &clock}, &sounds);
    }

    amv_test::DatabaseFixture db;
    KRMessageManager bus;
    StepClock clock;
    // Takes the addresses of the bus and the clock, so it must stay below them: members are
    // constructed in the order written and destroyed in reverse.
    MeshModificationManager meshes{&bus, &clock};
    ParticleManager particles{&clock};
    RecordingSounds sounds;
    std::unique_ptr<MeshModificationEffectsBuilder> builder;
};

TEST_F(MeshEffectsTest, EntriesThatMakeNoEffectRegisterNothing) {
    MakeBuilder();
    auto hut = MakeAttachEntity("Hut", 11);
    // Each entry fails for one reason: no sound name, an empty sound name, no particle system, a
    // system that does not exist, and an unknown type. The last one has a proper name, so only its
    // type can be the cause. The entity must not even get an empty entry.
    SetEffects(*hut, {{"SoundEffect"},
                      {"SoundEffect", ""},
                      {"Particle"},
                      {"Particle", "effects/none.psys"},
                      {"Wobble", "Creak"}});
    builder->Build(*hut);
    EXPECT_FALSE(meshes.HasEntry(11));
}

TEST_F(MeshEffectsTest, ParticleRunsAtOffsetTimesWorldWhileTheMeshMoves) {
    MakeBuilder();
    auto hut = MakeAttachEntity("Hut", 12);
    Matrix44 placed;
    placed.Translation(5.0f, 0.0f, 0.0f);
    hut->SetWorldMatrix(placed, false);
    SetEffects(*hut, {{"Particle", "effects/puff.psys", true}, {"SoundEffect", "Creak"}});
    builder->Build(*hut);
    // Both effects are registered, yet no particle system runs: building prepares the effect, and
    // only a moving mesh starts it.
    ASSERT_EQ(meshes.GetTargetCount(12), 2u);
    EXPECT_EQ(particles.GetInstanceCount(), 0u);

    // The system runs while the modification's amount is above the threshold, and stops once
    // it has died away.
    clock.step = 0.1f;
    meshes.Apply(12, 1.0f, Vector3(1.0f, 0.0f, 0.0f));
    std::vector<size_t> running;
    for (int frame = 0; frame < 60; ++frame) {
        meshes.Update();
        // Notes the instance count only when it changes, so 60 frames shrink to {0, 1, 0}: not yet
        // running after the first update, started once, stopped once. A system that flickered on
        // and off would add further entries.
        if (running.empty() || running.back() != particles.GetInstanceCount()) {
            running.push_back(particles.GetInstanceCount());
        }
    }
    EXPECT_EQ(running, (std::vector<size_t>{0u, 1u, 0u}));
}

TEST_F(MeshEffectsTest, ParticleEffectIsPlacedAtOffsetTimesWorldAndSoundKeepsItsValues) {
    MakeBuilder();
    auto hut = MakeAttachEntity("Hut", 13);
    Matrix44 placed;
    placed.RotationYawPitchRoll(1.5707964f, 0.0f, 0.0f);
    // The move is written into row 3 once the quarter turn has been built, so the matrix holds
    // both.
    placed.At(3, 0) = 5.0f;
    hut->SetWorldMatrix(placed, false);
    SetEffects(*hut, {{"Particle", "effects/puff.psys", true},
                      {"Particle", "effects/puff.psys"},
                      {"SoundEffect", "Creak"}});
    KRPropertyVector* list = story_data::VectorAt(*hut, kWorldKeyEffectsOnMeshModification);
    // Asserted because the loop below uses the list without a further check.
    ASSERT_NE(list, nullptr);
    std::vector<std::unique_ptr<TransformModifier>> effects;
    for (int32_t i = 0; i < list->Count(); ++i) {
        // The caller owns what MakeEffect returns, so each effect goes straight into a unique_ptr.
        // Nothing is registered with the mesh manager on this path.
        effects.emplace_back(builder->MakeEffect(*hut, *story_data::MapOf(list->HolderAt(i))));
        ASSERT_NE(effects.back(), nullptr) << i;
    }
    // The offset goes up before the turn and the move: (5, 2, 0); without one, the entity's.
    const auto* offset = dynamic_cast<ParticleMeshModificationEffect*>(effects[0].get());
    ASSERT_NE(offset, nullptr);
    const Matrix44& at = offset->GetControl().GetInstance()->GetWorldMatrix();
    EXPECT_NEAR(at.At(3, 0), 5.0f, 1e-5f);
    EXPECT_NEAR(at.At(3, 1), 2.0f, 1e-5f);
    const auto* plain = dynamic_cast<ParticleMeshModificationEffect*>(effects[1].get());
    ASSERT_NE(plain, nullptr);
    // Without an OffsetTransform the height is the entity's own, 0.
    EXPECT_NEAR(plain->GetControl().GetInstance()->GetWorldMatrix().At(3, 1), 0.0f, 1e-5f);
    const auto* sound = dynamic_cast<SoundMeshModificationEffect*>(effects[2].get());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetEntityGuid(), 13u);
    // The entry gives nothing but a name, so the delay and the minimum force of 1 are the values
    // used when the keys are missing.
    EXPECT_FLOAT_EQ(sound->GetDelay(), 1.0f);
    EXPECT_FLOAT_EQ(sound->GetMinimumForce(), 1.0f);
}

TEST(SoundMeshEffectTest, PlaysFromItsMinimumForceAtMostOncePerDelay) {
    StepClock clock;
    RecordingSounds sounds;
    // The last two arguments are the delay, 1.0 s, and the minimum force, 0.5.
    SoundMeshModificationEffect effect(MeshEffectServices{nullptr, &clock}, &sounds,
                                       StringToken("Creak"), 7, 1.0f, 0.5f);
    // Traced: 0.4 is too weak; 0.5 plays at once, so the minimum itself counts and there is no
    // wait before the first sound. At 0.9 only 0.6 s have passed. After 0.9 s the strength of 0.2
    // is too weak anyway. At 0.6 + 0.3 + 0.2 = 1.1 s the delay is over and 0.6 plays again.
    const struct {
        float step;
        float strength;
        bool plays;
    } frames[] = {{0.0f, 0.4f, false},
                  {0.0f, 0.5f, true},
                  {0.6f, 0.9f, false},
                  {0.3f, 0.2f, false},
                  {0.2f, 0.6f, true}};
    size_t expected = 0;
    for (const auto& frame : frames) {
        clock.step = frame.step;
        effect.Update(frame.strength, Vector3());
        expected += frame.plays ? 1 : 0;
        EXPECT_EQ(sounds.played.size(), expected) << frame.step << " " << frame.strength;
    }
}

// A pose of bones in a chain, each one unit along x from its parent.
class ChainPose final : public ISkeletonPose {
public:
    explicit ChainPose(int32_t bones) : m_local(bones), m_model(bones) {
        for (Matrix44& local : m_local) {
            local.Translation(1.0f, 0.0f, 0.0f);
        }
        RebuildModelTransforms();
    }
    int32_t GetBoneCount() const override { return static_cast<int32_t>(m_local.size()); }
    // Bone 0 gets -1, meaning it has no parent.
    int32_t GetParent(int32_t bone) const override { return bone - 1; }
    Matrix44& GetLocalTransform(int32_t bone) override { return m_local[bone]; }
    const Matrix44& GetModelTransform(int32_t bone) const override { return m_model[bone]; }
    void RebuildModelTransforms() override {
        // The constructor's own call is counted too, so a fresh pose stands at 1.
        ++rebuilds;
        for (size_t i = 0; i < m_local.size(); ++i) {
            // A parent always has a lower index than its child, so one forward pass is enough: the
            // parent's model transform is ready when the child needs it. In an unscaled pose bone
            // i ends up at x = i + 1.
            m_model[i] = i == 0 ? m_local[i] : m_local[i] * m_model[i - 1];
        }
    }
    int rebuilds = 0;

private:
    std::vector<Matrix44> m_local;
    std::vector<Matrix44> m_model;
};

// Points at a pose it does not own, so several instances can share one. It keeps only the bone
// index of each call, not the matrix.
class PoseInstance final : public ISkeletonInstance {
public:
    explicit PoseInstance(ChainPose* pose) : m_pose(pose) {}
    ISkeletonPose* GetPose() override { return m_pose; }
    bool SetBoneModelTransform(int32_t bone, const Matrix44&) override {
        set.push_back(bone);
        return true;
    }
    std::vector<int32_t> set;

private:
    ChainPose* m_pose;
};

class FakeAsset final : public IEntityModelAsset,
                        public ISkeletonInstanceSet,
                        public INamedValueSet {
public:
    // The first two instances share a pose, the third has its own, and the main pose belongs to no
    // instance. The poses are declared before the instances, which hold pointers to them.
    FakeAsset() : shared(3), own(2), main(2), first(&shared), second(&shared), third(&own) {}
    ISkeletonInstanceSet* GetSkeletonInstances() override { return this; }
    INamedValueSet* GetNamedValues() override { return this; }
    ISkeletonPose* GetMainPose() override { return &main; }
    INavigationCurveSet* GetNavigationCurves() override { return nullptr; }
    bool ResolveNode(const StringToken&, NodeReference&) override { return false; }
    bool GetNodeTransform(const NodeReference&, Matrix44&) override { return false; }
    int32_t GetCount() const override { return 3; }
    ISkeletonInstance* GetInstance(int32_t index) override {
        PoseInstance* all[] = {&first, &second, &third};
        return index >= 0 && index < 3 ? all[index] : nullptr;
    }
    bool Query(int32_t, int32_t) override { return true; }
    // -1 stands for an unknown name, which the component must turn into a refusal and not pass on
    // as an index.
    int32_t FindIndex(const StringToken& name) const override {
        return name == StringToken("Blink") ? 4 : -1;
    }
    void SetValue(int32_t index, float value) override { values.emplace_back(index, value); }

    ChainPose shared;
    ChainPose own;
    ChainPose main;
    PoseInstance first;
    PoseInstance second;
    PoseInstance third;
    std::vector<std::pair<int32_t, float>> values;
};

class RecordingLines final : public ISkeletonDebugLines {
public:
    void Line(const Vector3& from, const Vector3& to, const float* color) override {
        // Keeps the x of both ends and then the red and blue parts of the colour, so {1, 2, 1, 0}
        // is a red line from x = 1 to x = 2.
        lines.push_back({from.x, to.x, color[0], color[2]});
    }
    void Flush() override { ++flushes; }
    std::vector<std::vector<float>> lines;
    int flushes = 0;
};

TEST(ModelComponentTest, SharedPosesScaleOnceAndSkeletonsDrawRedThenBlue) {
    KRMessageManager bus;
    RecordingLines lines;
    KRIntrusivePointer<FakeAsset> asset(new FakeAsset());
    // A second intrusive pointer to the same object. The count lives in the object, so the
    // component and the test can both own it, and the test can go on reading its poses.
    ModelComponent model(&bus, KRIntrusivePointer<IEntityModelAsset>(asset.Get()), &lines);

    model.ScaleSkeleton(2.0f);
    // Bone 2 starts at x = 3, so scaling by 2 gives 6. Going once per instance and not once per
    // pose would scale it again, to 12.
    EXPECT_FLOAT_EQ(asset->shared.GetModelTransform(2).At(3, 0), 6.0f) << "scaled twice";
    EXPECT_FLOAT_EQ(asset->own.GetModelTransform(1).At(3, 0), 4.0f);
    // One rebuild from the constructor and one from the scaling.
    EXPECT_EQ(asset->shared.rebuilds, 2);
    EXPECT_FLOAT_EQ(asset->main.GetModelTransform(1).At(3, 0), 2.0f) << "not an instance's";

    EXPECT_TRUE(model.SetNamedValue(StringToken("Blink"), 0.5f));
    EXPECT_FALSE(model.SetNamedValue(StringToken("Wink"), 0.5f));
    EXPECT_EQ(asset->values, (std::vector<std::pair<int32_t, float>>{{4, 0.5f}}));
    // The first number picks the instance, the second the bone: bone 1 of the third instance.
    // Instance 3 is past the end and is refused.
    EXPECT_TRUE(model.SetBoneModelTransform({2, 1}, Matrix44()));
    EXPECT_FALSE(model.SetBoneModelTransform({3, 1}, Matrix44()));
    EXPECT_EQ(asset->third.set, (std::vector<int32_t>{1}));

    // Sent over the bus with no direct call to the model, so this also shows that the component
    // listens for the message.
    KRMessage draw(MsgType::DrawSkeleton);
    bus.Send(&draw);
    // The main pose's one bone line in red, then the shared pose (twice, once per instance)
    // and the own pose in blue.
    ASSERT_EQ(lines.lines.size(), 1u + 2u + 2u + 1u);
    // Lines run from parent to child, so a root adds none and the two bones of the main pose give
    // a single line. It still goes from 1 to 2, since scaling left this pose alone.
    EXPECT_EQ(lines.lines[0], (std::vector<float>{1.0f, 2.0f, 1.0f, 0.0f}));
    for (size_t i = 1; i < lines.lines.size(); ++i) {
        EXPECT_FLOAT_EQ(lines.lines[i][2], 0.0f);
        EXPECT_FLOAT_EQ(lines.lines[i][3], 1.0f);
    }
    // One flush for the whole message, not one per skeleton.
    EXPECT_EQ(lines.flushes, 1);

    // A model without an asset has none of it.
    ModelComponent bare(&bus, nullptr, &lines);
    EXPECT_FALSE(bare.SetNamedValue(StringToken("Blink"), 1.0f));
    EXPECT_FALSE(bare.SetBoneModelTransform({0, 0}, Matrix44()));
    EXPECT_FALSE(bare.QuerySkeleton(0, 0));
    // Returns nothing to check; without an asset it simply has to come back.
    bare.ScaleSkeleton(3.0f);
}

class RecordingAnimation final : public IAnimationInstance {
public:
    bool SetBoneTransform(int32_t bone, const Matrix44&) override {
        bones.push_back(bone);
        return true;
    }
    std::vector<int32_t> bones;
};

TEST(AnimationComponentTest, PassesBoneTransformsToTheAddressedInstance) {
    AnimationComponent animation;
    // The list of instances is still empty here, so even index 0 is out of range.
    EXPECT_FALSE(animation.SetBoneTransform({0, 1}, Matrix44()));
    RecordingAnimation instance;
    // Slot 0 is null on purpose: an index inside the list can still have no instance, and that has
    // to be refused like one past the end.
    animation.GetInstances() = {nullptr, &instance};
    EXPECT_FALSE(animation.SetBoneTransform({0, 1}, Matrix44()));
    EXPECT_TRUE(animation.SetBoneTransform({1, 3}, Matrix44()));
    EXPECT_FALSE(animation.SetBoneTransform({2, 3}, Matrix44()));
    // Only the accepted call arrived; none of the refused ones reached the instance by mistake.
    EXPECT_EQ(instance.bones, (std::vector<int32_t>{3}));
}

class RecordingHook final : public IPostBuildHook {
public:
    RecordingHook(std::vector<std::string>& log, const char* name) : m_log(log), m_name(name) {}
    void Run(const EntityHandle& entity) override {
        // The id behind the handle is the guid the entity was made with, which is where the 5 in
        // the expected text comes from.
        m_log.push_back(m_name + " " + std::to_string(entity.GetId()));
    }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(PostBuildHookListTest, RunsEveryHookInOrder) {
    std::vector<std::string> log;
    PostBuildHookList hooks;
    hooks.Add(std::make_unique<RecordingHook>(log, "first"));
    // A null hook is dropped when it is added, so it counts for nothing in GetCount and Run has no
    // empty slot to step over.
    hooks.Add(nullptr);
    hooks.Add(std::make_unique<RecordingHook>(log, "second"));
    auto hut = MakeAttachEntity("Hut", 5);
    hooks.Run(EntityHandle(hut.Get(), nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"first 5", "second 5"}));
    EXPECT_EQ(hooks.GetCount(), 2u);
}

} // namespace
