/*
 * Runs the selection effects (highlight, fade, sparkle and entity indicator) from property map to
 * draw call against a scripted world. Each test builds a map, has the world create the effect and
 * draws it with a frame key, a number that tells the effect whether a new frame has begun. Results
 * are read from the draw log, the submission counts, the copied materials and the effect's own
 * getters. The fixtures add the materials, clock step or meshes their effect needs before it is
 * created, since effects work on what the entity's model holds at that point.
 */
#include "../../resources/database/DatabaseTestSupport.h"
#include "SelectionDoubles.h"

#include "core/util/IRandomGenerator.h"
#include "properties/PropertyValueMakers.h"
#include "render/particles/ParticleEffectSet.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "render/selection/SelectionEffects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using scene_test::DrawnNames;
using scene_test::RecordingEffect;
using scene_test::RecordingMaterial;
using selection_test::ScriptedMesh;
using selection_test::SelectionWorld;
using selection_test::ValueMaterial;
using selection_test::ValueOf;

// Outlives the world, whose models and resources hold references to them.
struct RecordedMaterials {
    // First, because the effect and the materials below are built with its address.
    scene_test::Log materialLog;
    RecordingEffect effect{&materialLog, "fx"};
    RecordingMaterial a{&materialLog, "a", &effect};
    RecordingMaterial b{&materialLog, "b", &effect};
    RecordingMaterial highlight{&materialLog, "highlight", &effect};
};

// The order of the bases is what keeps the materials alive long enough: bases are built left to
// right and destroyed right to left, so the world goes before the recorded materials it refers to.
class HighlightTest : public ::testing::Test, protected RecordedMaterials, public SelectionWorld {
protected:
    HighlightTest() {
        // Two materials mean two items per submission, which the draw counts below build on.
        AddMaterial(&a);
        AddMaterial(&b);
        resources.materials["Materials/highlight.krmat"] =
            KRIntrusivePointer<IRenderMaterial>(&highlight);
    }
    KRIntrusivePointer<KRPropertyMap> HighlightMap() {
        auto map = Map("Highlight");
        KRPropertyMap::SetStringToken(*map, StringToken("highlightMaterial"),
                                      StringToken("Materials/highlight.krmat"));
        return map;
    }
};

TEST_F(HighlightTest, GathersOncePerFrameKeyDrawsAtEveryCallInFrontOfTheEntity) {
    auto effect = Create(*HighlightMap());
    ASSERT_NE(dynamic_cast<HighlightEffect*>(effect.get()), nullptr);
    // Counting starts after creation, so whatever happened while the effect was made doesn't
    // matter.
    model->shared->submissions = 0;
    effect->Draw(7, nullptr, &camera);
    effect->Draw(7, nullptr, &camera);
    EXPECT_EQ(model->shared->submissions, 1) << "one gathering for one frame key";
    // Drawing is not tied to the frame key as gathering is: the second call draws the same two
    // items again, 2 x 2 = 4.
    EXPECT_EQ(DrawnNames(log).size(), 4u) << "two items, drawn at both calls";
    EXPECT_EQ(highlight.cloneCount, 2) << "one substitute per material of the copy";
    EXPECT_FLOAT_EQ(camera.GetNearDistance(), 2.0f) << "the near distance is restored";

    // A new key gathers again, but the copy still has the same two materials, so the clone count
    // stays at 2.
    effect->Draw(8, nullptr, &camera);
    EXPECT_EQ(model->shared->submissions, 2);
    EXPECT_EQ(highlight.cloneCount, 2) << "no new substitutes once every material was seen";
}

TEST_F(HighlightTest, DrawsAtTheScaledNearDistance) {
    // The copy draws through the probe, which notes the near distance of each draw.
    selection_test::NearProbe probe(&log, &camera);
    model->shared->renderable = &probe;
    auto effect = Create(*HighlightMap());
    ASSERT_NE(effect, nullptr);
    effect->Draw(1, nullptr, &camera);
    // One draw for each of the two materials.
    ASSERT_EQ(probe.nears.size(), 2u);
    EXPECT_FLOAT_EQ(probe.nears[0], 2.0f * HighlightEffect::kNearScale);
    EXPECT_FLOAT_EQ(camera.GetNearDistance(), 2.0f);
}

TEST_F(HighlightTest, WithoutItsMaterialDrawsNothing) {
    // Without a type the map also lacks the highlight material. The effect is still made, but its
    // queue has no override to draw with.
    auto effect = Create(*Map(nullptr));
    ASSERT_NE(effect, nullptr) << "Highlight is the default type";
    effect->Draw(1, nullptr, &camera);
    EXPECT_TRUE(DrawnNames(log).empty());
}

class FadeTest : public ::testing::Test, public SelectionWorld {
protected:
    FadeTest() {
        // The temporary pointer lasts to the end of the statement, by which time the model has
        // taken a reference of its own.
        AddMaterial(ValueMaterial({{"tintColor", {1, 1, 1, 1}}}).Get());
        // Unlike the first material, this one declares alphaBlendEnable and has it at 0, so the
        // fade meets both kinds.
        AddMaterial(
            ValueMaterial({{"tintColor", {0.5f, 0.5f, 0.5f, 1}}, {"alphaBlendEnable", {0}}}).Get());
        ShowEntity();
        // A step of 0.125 against the fade time of 0.5 moves the fade by a quarter per frame.
        // These fractions are exact in binary, which is why the alphas can be compared for
        // equality.
        clock.SetStep(0.125f);
    }
    // The fade time is fixed at 0.5. Tests that need another overwrite the key in the map they get
    // back.
    KRIntrusivePointer<KRPropertyMap> FadeMap(float start, float end, bool loop, int mode = 0) {
        auto map = Map("Fade");
        KRPropertyMap::SetFloat(*map, StringToken("FadeTime"), 0.5f);
        KRPropertyMap::SetFloat(*map, StringToken("StartAlpha"), start);
        KRPropertyMap::SetFloat(*map, StringToken("EndAlpha"), end);
        KRPropertyMap::SetBool(*map, StringToken("FadeLoop"), loop);
        KRPropertyMap::SetInt(*map, StringToken("FadeBlendMode"), mode);
        return map;
    }
    // The alpha of the copy's first material after one frame.
    float Frame(SelectionEffect& effect) {
        // Raising the counter first makes every call a new frame. To draw twice within one frame,
        // tests call Draw with the unchanged counter.
        effect.Draw(++frame, nullptr, &camera);
        // A cast to a reference throws on a mismatch, so an effect of another type can't slip
        // through as null.
        auto& fade = dynamic_cast<FadeEffect&>(effect);
        return ValueOf(*fade.GetMaterials().front(), "tintColor", 4)[3];
    }
};

TEST_F(FadeTest, RunsToTheEndThenBackWhenLoopingBothWays) {
    auto effect = Create(*FadeMap(0.0f, 1.0f, true));
    ASSERT_NE(effect, nullptr);
    std::vector<float> alphas;
    for (int i = 0; i < 10; ++i) {
        alphas.push_back(Frame(*effect));
    }
    // The first frame shows the start alpha because time is added after the alpha is taken. Four
    // steps reach 1, four more return to 0, and the tenth frame is already climbing again at 0.25.
    EXPECT_EQ(alphas, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1, 0.75f, 0.5f, 0.25f, 0, 0.25f}));
    // The copy's materials blend; the model's own stay as they were.
    auto& fade = dynamic_cast<FadeEffect&>(*effect);
    EXPECT_EQ(fade.GetMaterials().size(), 2u);
    for (const auto& material : fade.GetMaterials()) {
        EXPECT_NE(material.Get(), model->materials[0].Get());
        EXPECT_NE(material.Get(), model->materials[1].Get());
    }
    // The copy has been through ten frames of changing alpha, so a material shared with the model
    // would show 0.25 here.
    EXPECT_EQ(ValueOf(*dynamic_cast<RenderMaterial*>(model->materials[0].Get()), "tintColor", 4)[3],
              1.0f);
}

TEST_F(FadeTest, WithoutLoopStaysAtTheEndAndOneFrameKeyAdvancesOnce) {
    auto effect = Create(*FadeMap(0.0f, 1.0f, false));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(Frame(*effect), 0.0f);
    // Two more draws with the same key add no time: elapsed stays at a single step of 0.125.
    effect->Draw(frame, nullptr, &camera);
    effect->Draw(frame, nullptr, &camera);
    EXPECT_EQ(dynamic_cast<FadeEffect&>(*effect).GetElapsed(), 0.125f);
    std::vector<float> alphas;
    for (int i = 0; i < 6; ++i) {
        alphas.push_back(Frame(*effect));
    }
    // The series goes on from 0.25, as the repeated draws cost nothing, and then holds at 1
    // instead of turning back.
    EXPECT_EQ(alphas, (std::vector<float>{0.25f, 0.5f, 0.75f, 1, 1, 1}));
}

TEST_F(FadeTest, FrozenKeepsItsAlphaAndTime) {
    auto effect = Create(*FadeMap(0.0f, 1.0f, true));
    Frame(*effect);
    // Two frames have added 0.25 of the 0.5 fade time, though the last alpha shown is 0.25.
    EXPECT_EQ(Frame(*effect), 0.25f);
    effect->Freeze();
    // Freezing shows the time already counted, 0.25 / 0.5 = 0.5, and repeats it on the following
    // frame because no more is added.
    EXPECT_EQ(Frame(*effect), 0.5f) << "the fraction reached before freezing";
    EXPECT_EQ(Frame(*effect), 0.5f);
    effect->Unfreeze();
    // The first frame after unfreezing shows 0.5 once more, since time is added after the alpha is
    // worked out. The next one moves on to 0.75.
    EXPECT_EQ(Frame(*effect), 0.5f);
    EXPECT_EQ(Frame(*effect), 0.75f);
}

TEST_F(FadeTest, AlphasAreClampedAndAZeroFadeTimeHoldsTheEnd) {
    auto map = FadeMap(-1.0f, 3.0f, false);
    // Replaces the 0.5 that FadeMap wrote. Elapsed time can't be divided by zero, so the fade
    // counts as finished from the first frame.
    KRPropertyMap::SetFloat(*map, StringToken("FadeTime"), 0.0f);
    auto effect = Create(*map);
    auto& fade = dynamic_cast<FadeEffect&>(*effect);
    // The map asked for -1 and 3. Both are brought into the range 0 to 1 when the settings are
    // read.
    EXPECT_EQ(fade.GetSettings().startAlpha, 0.0f);
    EXPECT_EQ(fade.GetSettings().endAlpha, 1.0f);
    EXPECT_EQ(Frame(*effect), 1.0f);
    effect->Freeze();
    EXPECT_EQ(Frame(*effect), 1.0f) << "frozen without a fade time: the end alpha";
}

// Every comparison with a NaN is false, so a plain range check could let one through to the
// materials. The start alpha must come out as 0 and the fade time must act like no fade time.
TEST_F(FadeTest, SettingsThatAreNoNumberStillGiveAlphas) {
    const float nan = std::nanf("");
    auto map = FadeMap(nan, 1.0f, false);
    KRPropertyMap::SetFloat(*map, StringToken("FadeTime"), nan);
    auto effect = Create(*map);
    auto& fade = dynamic_cast<FadeEffect&>(*effect);
    EXPECT_EQ(fade.GetSettings().startAlpha, 0.0f);
    EXPECT_EQ(Frame(*effect), 1.0f);
    effect->Freeze();
    EXPECT_EQ(Frame(*effect), 1.0f) << "frozen without a fade time: the end alpha";
}

TEST_F(FadeTest, OtherModesTintFromTheSourceEachFrame) {
    // Multiply: each frame starts from the source's colour, so the tint never compounds.
    auto effect = Create(*FadeMap(0.5f, 0.5f, false, TintModifier::kMultiply));
    auto& fade = dynamic_cast<FadeEffect&>(*effect);
    for (int i = 0; i < 3; ++i) {
        effect->Draw(++frame, nullptr, &camera);
        // Halving the two source colours gives 1 x 0.5 + 0.5 x 0.5 = 0.75. Tinting the previous
        // result would give 0.375 on the second frame. Adding front and back makes the check
        // independent of the order of the materials.
        EXPECT_EQ(ValueOf(*fade.GetMaterials().front(), "tintColor", 4)[0] +
                      ValueOf(*fade.GetMaterials().back(), "tintColor", 4)[0],
                  0.75f)
            << "frame " << i;
    }
}

TEST_F(FadeTest, TheEntityLeavesTheMainPassWhileTheFadeLives) {
    ASSERT_NE(OwnRenderable(), nullptr);
    auto effect = Create(*FadeMap(0.0f, 1.0f, false));
    // Creating the effect is enough to switch the pass off; nothing has been drawn yet.
    EXPECT_FALSE(OwnRenderable()->IsPassEnabled(0));
    // The pass returns through the effect's destruction, not through a call the owner has to
    // remember.
    effect.reset();
    EXPECT_TRUE(OwnRenderable()->IsPassEnabled(0));
}

TEST_F(FadeTest, StackedFadesKeepTheEntityOutUntilTheLastOneEnds) {
    ASSERT_NE(OwnRenderable(), nullptr);
    // Both orders are needed. If each fade just put back the state it had found, the older one
    // ending first would switch the pass on while the newer still runs.
    for (bool newestFirst : {true, false}) {
        auto older = Create(*FadeMap(0.0f, 1.0f, false));
        auto newer = Create(*FadeMap(1.0f, 0.0f, false));
        (newestFirst ? newer : older).reset();
        EXPECT_FALSE(OwnRenderable()->IsPassEnabled(0))
            << "one fade still stands in for the entity, " << (newestFirst ? "newest" : "oldest")
            << " ended first";
        (newestFirst ? older : newer).reset();
        EXPECT_TRUE(OwnRenderable()->IsPassEnabled(0));
    }
}

TEST_F(FadeTest, AnEntityKeptOutOfTheMainPassStaysOutAfterAFade) {
    ASSERT_NE(OwnRenderable(), nullptr);
    // Switched off by someone other than a fade. The fade must not take this for its own doing and
    // switch the pass on when it ends.
    OwnRenderable()->SetPassEnabled(0, false);
    // The effect is created and destroyed within this one statement.
    Create(*FadeMap(0.0f, 1.0f, false)).reset();
    EXPECT_FALSE(OwnRenderable()->IsPassEnabled(0));
}

// Answers the scripted raw values in turn.
class ScriptedRandom final : public IRandomGenerator {
public:
    // Needs at least one value, since Rand takes its position modulo the list's size.
    explicit ScriptedRandom(std::vector<int32_t> values) : m_values(std::move(values)) {}
    int32_t RandomInt(int32_t a, int32_t /*b*/) override { return a; }
    // Starts over after the last value, so a test may draw more often than it scripted.
    int32_t Rand() override { return m_values[m_next++ % m_values.size()]; }
    float RandomFloat(float a, float /*b*/) override { return a; }
    float RandomUnit() override { return 0.0f; }
    int32_t RandomIndex(int32_t /*n*/) override { return 0; }

private:
    std::vector<int32_t> m_values;
    size_t m_next = 0;
};

class SparkleTest : public ::testing::Test, public SelectionWorld {
protected:
    void AddMesh(int vertices) {
        std::vector<Vector3> points(static_cast<size_t>(vertices));
        // The same list serves as positions and normals, which keeps the two equally long. With
        // zero vertices the mesh exists but has nothing to pick.
        model->meshes.emplace_back(new ScriptedMesh(points, points));
    }
    std::unique_ptr<SelectionEffect> Sequential() {
        auto map = Map("Sparkle");
        // Leaving this key out selects the random pattern, so visiting in turn has to be asked
        // for.
        KRPropertyMap::SetBool(*map, StringToken("IXBSparkleUseRandomPattern"), false);
        return Create(*map);
    }
    std::vector<std::pair<int, int>> Visits(SelectionEffect& effect, int draws) {
        auto& sparkle = dynamic_cast<SparkleEffect&>(effect);
        std::vector<std::pair<int, int>> visits;
        for (int i = 0; i < draws; ++i) {
            effect.Draw(++frame, nullptr, &camera);
            // Noted after the draw, so each entry is the spot that this frame moved to.
            visits.emplace_back(sparkle.GetMeshIndex(), sparkle.GetVertexIndex());
        }
        return visits;
    }
    using Visits_ = std::vector<std::pair<int, int>>;
};

TEST_F(SparkleTest, InTurnVisitsEachVertexAndWrapsPerMesh) {
    AddMesh(3);
    auto one = Sequential();
    ASSERT_NE(one, nullptr);
    // The index moves before it is used: from the initial 0 the first frame goes to 1, and vertex
    // 0 comes up when the count of 3 is reached.
    EXPECT_EQ(Visits(*one, 4), (Visits_{{0, 1}, {0, 2}, {0, 0}, {0, 1}}));

    // A kept index past the smaller mesh's end wraps instead of reading beyond it.
    model->meshes.clear();
    AddMesh(5);
    AddMesh(2);
    auto two = Sequential();
    // The mesh changes every frame while one vertex index is carried across. After vertex 2 of the
    // large mesh the index becomes 3, past the end of the small one, and starts again at 0; a
    // modulo would have given 3 % 2 = 1.
    EXPECT_EQ(Visits(*two, 5), (Visits_{{1, 1}, {0, 2}, {1, 0}, {0, 1}, {1, 0}}));
}

TEST_F(SparkleTest, RandomPatternAndEmptyMeshesAreSafe) {
    AddMesh(0);
    AddMesh(4);
    // The fourth value tells whether the empty mesh used one up for a vertex. In that case the
    // next frame would take 3 and 9, giving mesh 1 and vertex 9 % 4 = 1 instead of vertex 3.
    ScriptedRandom random({2, 7, 3, 9});
    // Has to be set before the effect is created. The generator is declared ahead of the effect
    // and so outlives it.
    services.random = &random;
    auto effect = Create(*Map("Sparkle"));
    ASSERT_NE(effect, nullptr);
    auto& sparkle = dynamic_cast<SparkleEffect&>(*effect);
    EXPECT_TRUE(sparkle.GetSettings().randomPattern);
    EXPECT_EQ(sparkle.GetSettings().systemName,
              StringToken("particles/SparkleBall_Impact_bluered.psys"));
    // 2 % 2 picks the empty mesh: nothing is set, and no vertex is drawn for it.
    EXPECT_EQ(Visits(*effect, 1), (Visits_{{0, 0}}));
    // 7 % 2 picks the second mesh, 3 % 4 its vertex.
    EXPECT_EQ(Visits(*effect, 1), (Visits_{{1, 3}}));
    effect->Freeze();
    EXPECT_EQ(Visits(*effect, 2), (Visits_{{1, 3}, {1, 3}})) << "a frozen sparkle stands still";
}

TEST_F(SparkleTest, SparksLeaveTheVertexInTheWorldAlongItsOwnNormal) {
    ParticleManager particles{nullptr};
    amv_test::DatabaseFixture db;
    // The database needs the loader before anything asks it for a particle system.
    RegisterParticleSystemLoader(*db.database);
    // Authored to spray along +y, fast and dense: the effect turns it and holds it back.
    db.package->Add("fx/sparkle.psys", "<layer><emitter name=\"Cone\"><param id=\"0\">0,1,0</param>"
                                       "<param id=\"8\">50</param>"
                                       "<param id=\"5\">15</param></emitter></layer>");
    services.particles = db.database.get();
    // One vertex at (1, 0, 0) facing +x, on a mesh hung 5 up from the entity, which stands
    // turned a quarter about y at x = 10.
    model->meshes.emplace_back(
        new ScriptedMesh({Vector3(1, 0, 0)}, {Vector3(1, 0, 0)}, Vector3(0, 5, 0)));
    Matrix44 turn;
    turn.RotationAxis(1.5707964f, Vector3(0, 1, 0));
    Matrix44 move;
    move.Translation(10.0f, 0.0f, 0.0f);
    // The turn comes first, so the entity spins about its own origin and is then moved. The other
    // order would swing it away from x = 10.
    entity->world = turn * move;
    Vector3 expected;
    // The vertex (1, 0, 0) plus the mesh offset (0, 5, 0), in the entity's space. The quarter turn
    // carries its x of 1 into z, which leaves x at 10 and y at 5.
    entity->world.TransformPoint(expected, Vector3(1, 5, 0));
    {
        auto map = Map("Sparkle");
        KRPropertyMap::SetStringToken(*map, StringToken("IXBSparklePSysName"),
                                      StringToken("fx/sparkle.psys"));
        auto effect = Create(*map);
        ASSERT_NE(effect, nullptr);
        // With a single mesh and a single vertex every pattern lands on the same spot, so the map
        // needs no pattern key.
        effect->Draw(1, nullptr, &camera);
        ParticleEffectControl* control =
            dynamic_cast<SparkleEffect&>(*effect).GetParticles().GetActive();
        ASSERT_NE(control, nullptr);
        const Matrix44& placed = control->GetInstance()->GetWorldMatrix();
        // Row 3 of the matrix holds the translation.
        EXPECT_NEAR(placed.At(3, 0), expected.x, 1e-5f);
        EXPECT_NEAR(placed.At(3, 1), expected.y, 1e-5f);
        EXPECT_NEAR(placed.At(3, 2), expected.z, 1e-5f);
        EXPECT_NEAR(expected.x, 10.0f, 1e-5f) << "the turn moved the vertex off the x axis";
        // Aimed along the normal as the mesh stores it, not as the entity's turn carries it.
        ParticleEffectSet reference(nullptr, db.database.get());
        reference.SetActive(StringToken("fx/sparkle.psys"));
        ASSERT_NE(reference.GetActive(), nullptr);
        // A second instance of the same system, aimed by hand at the same point along the stored
        // normal (1, 0, 0), supplies the expected orientation.
        reference.GetActive()->SetDirection(expected, Vector3(1, 0, 0));
        const Matrix44& aimed = reference.GetActive()->GetInstance()->GetWorldMatrix();
        // The position was compared above; these elements bring in the orientation.
        for (int i = 0; i < 12; ++i) {
            EXPECT_NEAR(placed.m[i], aimed.m[i], 1e-5f) << "element " << i;
        }
        // Matching the reference would mean little if neither had turned. The system's own y axis,
        // along which it was authored to spray, must now have a large x component.
        EXPECT_GT(std::abs(placed.At(1, 0)), 0.5f) << "turned towards +x";
        std::vector<ParticleEmitter*> emitters;
        control->GetInstance()->CollectEmitters(emitters);
        ASSERT_FALSE(emitters.empty());
        // The unchecked cast relies on the package above, whose single emitter is named "Cone".
        auto* cone = static_cast<ConeEmitter*>(emitters.front());
        // The map sets neither rate nor speed, and the package holds 50 and 15, so 5 and 2 are the
        // defaults the effect imposes.
        EXPECT_EQ(cone->ratetospawn, 5.0f);
        EXPECT_EQ(cone->maxspeed, 2.0f);

        effect->Freeze();
        // Drawn with a new key, so that the frozen state has reached the emitter when the rate is
        // read.
        effect->Draw(2, nullptr, &camera);
        EXPECT_EQ(cone->ratetospawn, 0.0f) << "a frozen sparkle emits nothing";
    }
    // Comes after the block because the effect and the reference set must have let go of the
    // particle system before the database can drop it.
    db.database->ReleaseUnreferenced();
}

TEST_F(SparkleTest, SettingsComeFromTheMap) {
    // A mesh is needed for the effect to be made at all, as this fixture adds no materials.
    AddMesh(1);
    auto map = Map("Sparkle");
    KRPropertyMap::SetStringToken(*map, StringToken("IXBSparklePSysName"), StringToken("fx/a"));
    KRPropertyMap::SetFloat(*map, StringToken("IXBSparklePSysSpawnRate"), 9.0f);
    KRPropertyMap::SetFloat(*map, StringToken("IXBSparklePSysSpeed"), 3.0f);
    // The services have no particle database in this test. The effect is created all the same and
    // its settings can be read.
    auto effect = Create(*map);
    const auto& settings = dynamic_cast<SparkleEffect&>(*effect).GetSettings();
    EXPECT_EQ(settings.systemName, StringToken("fx/a"));
    EXPECT_EQ(settings.spawnRate, 9.0f);
    EXPECT_EQ(settings.maxSpeed, 3.0f);
}

// Data gives the system's name as a resource, as the key is declared; tokens and texts name it
// too.
TEST_F(SparkleTest, SystemNameIsReadInEveryFormDataGivesIt) {
    AddMesh(1);
    const struct {
        const char* form;
        // A function and not a ready value, so each round makes its own and hands it straight to
        // the map.
        KRPropertyValueRef* (*make)();
    } cases[] = {
        {"resource", [] { return MakeSharedObjectValue(UnicodeStringToken(u"fx/b.psys")); }},
        {"wide token", [] { return MakeHeldObjectValue(UnicodeStringToken(u"fx/b.psys")); }},
        {"wide text", [] { return NewUnicodeStringPropertyValue(KRUnicodeString(u"fx/b.psys")); }},
        {"token", [] { return MakeTokenValue(StringToken("fx/b.psys")); }},
        {"text", [] { return NewStringPropertyValue(KRString("fx/b.psys")); }},
    };
    for (const auto& test : cases) {
        // Adds the form to any failure message, as the checks are the same for all five.
        SCOPED_TRACE(test.form);
        auto map = Map("Sparkle");
        map->Set(StringToken("IXBSparklePSysName"), test.make());
        auto effect = Create(*map);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(dynamic_cast<SparkleEffect&>(*effect).GetSettings().systemName,
                  StringToken("fx/b.psys"));
    }
    // With the key missing the default name must apply, which also shows that the names above came
    // from the map.
    auto bare = Map("Sparkle");
    auto effect = Create(*bare);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(dynamic_cast<SparkleEffect&>(*effect).GetSettings().systemName,
              StringToken("particles/SparkleBall_Impact_bluered.psys"));
}

TEST_F(HighlightTest, IndicatorDrawsItsMarkerAtTheEntityAtEveryCall) {
    auto* marker = new selection_test::ScriptedModel();
    // The marker has a shared block of its own, so its draws have to be pointed at the world's
    // renderable to appear in the world's log.
    marker->shared->renderable = &drawn;
    marker->materials.emplace_back(&a);
    resources.models["Objects/Marker"] = KRIntrusivePointer<RenderModel>(marker);
    auto map = Map("IndicateEntity");
    // No model is registered under this name, so the lookup finds none.
    KRPropertyMap::SetStringToken(*map, StringToken("ModelName"), StringToken("Objects/Nowhere"));
    EXPECT_EQ(Create(*map), nullptr) << "no marker model, no effect";

    KRPropertyMap::SetStringToken(*map, StringToken("ModelName"), StringToken("Objects/Marker"));
    auto effect = Create(*map);
    ASSERT_NE(effect, nullptr);
    // Moved after the effect was made: the marker has to take the entity's place at draw time, not
    // at creation.
    entity->world.Translation(1.0f, 2.0f, 3.0f);
    effect->Draw(1, nullptr, &camera);
    effect->Draw(1, nullptr, &camera);
    // Both calls use key 1 and yet the marker is submitted twice, where a highlight would gather
    // once.
    EXPECT_EQ(marker->shared->submissions, 2);
    EXPECT_EQ(DrawnNames(log).size(), 2u);
    EXPECT_EQ(marker->shared->lastParent.At(3, 1), 2.0f) << "at the entity's place";
}

TEST_F(HighlightTest, UnknownTypesAndModelsWithoutMeshesMakeNoEffect) {
    EXPECT_EQ(Create(*Map("Glow")), nullptr);
    // This fixture has no meshes, so removing the materials leaves the model with nothing and
    // HasMeshes answers false.
    model->materials.clear();
    EXPECT_EQ(Create(*Map("Highlight")), nullptr);
    entity->SetModel(u"Objects/Missing");
    // Gives the scripted model something to show again. If the entity still held it, an effect
    // would be made, so the null result comes from the missing model.
    AddMaterial(&a);
    EXPECT_EQ(Create(*Map("Sparkle")), nullptr);
}

} // namespace
