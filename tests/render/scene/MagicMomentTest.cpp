/*
 * Checks a post blur that draws a quad with one material, and an effect that pairs it with a
 * screen blur and keeps a list of foreground entities. The first fixture builds the post blur from
 * a material map and a wrapper factory; the second hands it to the effect and drives that effect
 * mainly by messages sent through a message manager. Both blurs write to one shared log, so the
 * order of captures, blurs and quads can be compared. A world double decides which entities exist,
 * what they are called and whether they blur.
 */
#include "SceneDoubles.h"

#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "render/lighting/PostBlur.h"
#include "render/ral/IRALLighting.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/scene/IMaterialSource.h"
#include "render/scene/ISceneContext.h"
#include "render/scene/ISceneRenderFactory.h"
#include "render/scene/IScreenQuad.h"
#include "render/scene/MagicMomentEffect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace {

using namespace scene_test;
using ::testing::ElementsAre;

class RecordingWrapper final : public ITextureWrapper {
public:
    RecordingWrapper() : ITextureWrapper(u"KRRRALTextureWrapper", 15) {}
    IRALTexture* GetTexture() const override { return texture; }
    void SetTexture(IRALTexture* t) override {
        texture = t;
        // Counts every call, even with the same texture, so that binding it again after a device
        // reset can be seen.
        ++sets;
    }
    IRALTexture* texture = nullptr;
    int sets = 0;
};

class WrapperFactory final : public ISceneRenderFactory {
public:
    RenderCamera* CreateShadowCamera() override { return nullptr; }
    IShadowMapTexture* CreateShadowMapTexture(IRALShadowMap*) override { return nullptr; }
    ITextureWrapper* CreateTextureWrapper(IRALTexture*) override {
        // The caller takes the new wrapper over. The factory keeps a bare pointer to the newest
        // one, which is valid only while its holder lives.
        last = new RecordingWrapper();
        return last;
    }
    IShadowParamBlock* CreateShadowParamBlock() override { return nullptr; }
    RecordingWrapper* last = nullptr;
};

class RecordingQuad final : public IScreenQuad {
public:
    explicit RecordingQuad(Log* log) : m_log(log) {}
    void SetRectangle(float left, float top, float right, float bottom, uint32_t across,
                      uint32_t down, IRenderMaterial* material) override {
        // Coordinates are cut to whole numbers, which keeps the entry short: "rect 0 0 640 480 1x1
        // material".
        m_log->push_back("rect " + std::to_string(int(left)) + " " + std::to_string(int(top)) +
                         " " + std::to_string(int(right)) + " " + std::to_string(int(bottom)) +
                         " " + std::to_string(across) + "x" + std::to_string(down) +
                         (material != nullptr ? " material" : " none"));
    }
    bool Draw(IRALDevice*) override {
        m_log->push_back("quad");
        return true;
    }

private:
    Log* m_log;
};

class MapMaterials final : public IMaterialSource {
public:
    KRIntrusivePointer<IRenderMaterial> RequestMaterial(const char* name) override {
        requests.push_back(name);
        // An unknown name yields a null pointer, the way a missing material is simulated; the
        // request is recorded all the same.
        auto it = materials.find(name);
        return KRIntrusivePointer<IRenderMaterial>(it != materials.end() ? it->second : nullptr);
    }
    std::map<std::string, IRenderMaterial*> materials;
    std::vector<std::string> requests;
};

class BlurFixture : public ::testing::Test {
protected:
    BlurFixture() {
        // One empty texture slot and two parameters. The handles 3 and 4 are free choices that the
        // tests look for in the recorded writes.
        blurXY.slotNames = {"SourceTexture"};
        blurXY.textures = {nullptr};
        blurXY.parameters = {{"UVOffset", 3}, {"BlurStrength", 4}};
        materials.materials["Materials/blurXY"] = &blurXY;
    }

    std::unique_ptr<PostBlur> MakeBlur() {
        return std::make_unique<PostBlur>(nullptr, &materials, &factory,
                                          std::make_unique<RecordingQuad>(&log), 0.00375f,
                                          0.00375f);
    }

    // The order of these members matters: the log comes first because the effect, the material and
    // the quad keep pointers to it, and the material needs the effect.
    Log log;
    RecordingEffect fx{&log, "blur"};
    RecordingMaterial blurXY{&log, "blurXY", &fx};
    MapMaterials materials;
    WrapperFactory factory;
};

TEST_F(BlurFixture, SetsTheOffsetOnlyAfterASourceChange) {
    auto blur = MakeBlur();
    ASSERT_TRUE(blur->IsLoaded());
    EXPECT_THAT(materials.requests, ElementsAre("Materials/blurXY"));
    EXPECT_THAT(log, ElementsAre("rect 0 0 640 480 1x1 material"));

    // Before any source the quad draws with whatever the slot holds.
    EXPECT_TRUE(blur->Draw(nullptr));
    // The offset counts as changed from the start, so the first draw writes it and the second does
    // not.
    ASSERT_EQ(blurXY.writes.size(), 1u);
    EXPECT_EQ(blurXY.writes[0].first, 3);
    EXPECT_THAT(blurXY.writes[0].second, ElementsAre(0.00375f, 0.00375f, 0.0f, 0.0f));
    EXPECT_TRUE(blur->Draw(nullptr));
    EXPECT_EQ(blurXY.writes.size(), 1u);

    // A made-up address that serves only for comparison; nothing may read through it.
    auto* texture = reinterpret_cast<IRALTexture*>(uintptr_t{0x40});
    EXPECT_TRUE(blur->SetSource(texture));
    EXPECT_EQ(factory.last->texture, texture);
    EXPECT_EQ(blurXY.GetTexture(0), factory.last);
    EXPECT_TRUE(blur->IsOffsetDirty());
    blur->Draw(nullptr);
    blur->Draw(nullptr);
    // One write from the very first draw and one from the first draw after the new source; the
    // last draw adds none.
    EXPECT_EQ(blurXY.writes.size(), 2u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "quad"), 4);

    blur->SetBlurStrength(0.5f);
    // The strength reaches the material at once, without waiting for a draw.
    EXPECT_EQ(blurXY.writes.back().first, 4);
    EXPECT_THAT(blurXY.writes.back().second, ElementsAre(0.5f));
}

TEST_F(BlurFixture, WithoutItsMaterialThePostBlurIsInert) {
    materials.materials.clear();
    auto blur = MakeBlur();
    EXPECT_FALSE(blur->IsLoaded());
    EXPECT_FALSE(blur->SetSource(nullptr));
    EXPECT_FALSE(blur->Draw(nullptr));
    blur->SetBlurStrength(1.0f);
    // Not even the rectangle was set, so the quad stays untouched when the material is missing.
    EXPECT_TRUE(log.empty());

    // A material whose effect failed counts as missing too.
    RecordingMaterial broken(&log, "broken");
    materials.materials["Materials/blurXY"] = &broken;
    EXPECT_FALSE(MakeBlur()->IsLoaded());
}

class RecordingScreenBlur final : public IRALScreenBlur {
public:
    explicit RecordingScreenBlur(Log* log) : m_log(log) {}
    bool Begin() override {
        // Logged before the answer is given, so a refused capture leaves an entry too.
        m_log->push_back("capture");
        return canCapture;
    }
    bool End() override {
        m_log->push_back("blur");
        return true;
    }
    void SetAmount(float value) override { amount = value; }
    IRALTexture* GetTexture() override { return reinterpret_cast<IRALTexture*>(uintptr_t{0x80}); }
    uint32_t GetWidth() const override { return 640; }
    uint32_t GetHeight() const override { return 480; }

    bool canCapture = true;
    // No test sends -1, so an amount that was never set stands out.
    float amount = -1.0f;

private:
    Log* m_log;
};

// Plays both the scene context and the entity lookup, so one set of maps answers for the two. Id 0
// stands for no entity: an unknown name gives an empty handle, and an empty handle never exists.
class Entities final : public ISceneContext, public IEntityLookup {
public:
    bool HasCurrentSetting() const override { return setting; }
    bool IsWaterOcclusionOn() const override { return true; }
    const std::vector<EntityHandle>* GetOccludedEntities() const override { return nullptr; }
    EntityHandle FindEntityByName(const char* name) const override {
        auto it = named.find(name);
        return Handle(it != named.end() ? it->second : 0);
    }
    bool Exists(const EntityHandle& entity) const override {
        return entity.GetId() != 0 && existing.count(entity.GetId()) != 0;
    }
    bool GetBoolProperty(const EntityHandle& entity, const StringToken& key,
                         bool fallback) const override {
        // Fails the test if any other property is asked for.
        EXPECT_STREQ(key.CStr(), "DoMMBlur");
        auto it = doMMBlur.find(entity.GetId());
        // Without an entry the caller's fallback decides, so the effect's own default comes into
        // play.
        return it != doMMBlur.end() ? it->second : fallback;
    }
    static EntityHandle Handle(uintptr_t id) {
        EntityHandle handle;
        if (id != 0) {
            handle.Assign(id, nullptr);
        }
        return handle;
    }

    bool setting = true;
    std::map<std::string, uintptr_t> named;
    std::set<uintptr_t> existing;
    std::map<uintptr_t, bool> doMMBlur;
};

class MagicMomentFixture : public BlurFixture {
protected:
    MagicMomentFixture() {
        auto screen = std::make_unique<RecordingScreenBlur>(&log);
        // Taken before the pointer is moved into the effect, since the tests still need to reach
        // the screen blur afterwards.
        screenBlur = screen.get();
        effect = std::make_unique<MagicMomentEffect>(&manager, nullptr, std::move(screen),
                                                     MakeBlur(), &world, &world);
        // 99 is left out on purpose, as the entity that is gone by the time its message arrives.
        world.existing = {7, 20, 21, 30};
        world.named = {{"x_LetterboxTop", 20}, {"x_LetterboxBottom", 21}};
        // Building the post blur logged its rectangle; clearing that leaves each test with only
        // its own entries.
        log.clear();
    }

    // An id of 0 sends an empty handle, a switch without an animal.
    void SwitchTo(uintptr_t animal) {
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::SwitchToMagicMomentCamera));
        KRPropertyMap::SetEntityHandle(*message->GetPayload(), "EntityHandle",
                                       Entities::Handle(animal));
        manager.Send(message.Get());
    }
    void SendEntity(int32_t type, uintptr_t id) {
        KRIntrusivePointer<EntityHandleMessage> message(
            new EntityHandleMessage(type, Entities::Handle(id)));
        manager.Send(message.Get());
    }
    // M has to be named by the caller, because the type number does not determine the message
    // class; V follows from the argument.
    template <class M, class V>
    void SendValue(int32_t type, V value) {
        KRIntrusivePointer<M> message(new M(type, value));
        manager.Send(message.Get());
    }
    std::vector<uintptr_t> Foreground() const {
        std::vector<uintptr_t> ids;
        for (const EntityHandle& e : effect->GetForegroundList()) {
            ids.push_back(e.GetId());
        }
        return ids;
    }

    // The manager and the world are declared before the effect, which holds their addresses, so
    // they are destroyed after it.
    KRMessageManager manager;
    Entities world;
    RecordingScreenBlur* screenBlur = nullptr;
    std::unique_ptr<MagicMomentEffect> effect;
};

TEST_F(MagicMomentFixture, MessagesBuildAndEmptyTheForeground) {
    // The screen blur's texture is the post blur's source from the start.
    EXPECT_EQ(factory.last->sets, 1);

    SendEntity(MsgType::EntityAddedToWorld, 30);
    // Once the property reads false, the entity is kept out of the blur and joins the foreground.
    world.doMMBlur[30] = false;
    SendEntity(MsgType::EntityAddedToWorld, 30);
    SendEntity(MsgType::EntityAddedToWorld, 99); // gone already
    EXPECT_THAT(Foreground(), ElementsAre(30u));

    SwitchTo(7);
    EXPECT_TRUE(effect->IsActive());
    // The moment adds its animal first and then the top and bottom bars, behind what was already
    // listed.
    EXPECT_THAT(Foreground(), ElementsAre(30u, 7u, 20u, 21u));

    KRIntrusivePointer<KRMessage> finished(new KRMessage(MsgType::MagicMomentCameraFinished));
    manager.Send(finished.Get());
    EXPECT_FALSE(effect->IsActive());
    // Ending the moment removes what the moment added. Entity 30 joined through its own property
    // and stays until it leaves the world.
    EXPECT_THAT(Foreground(), ElementsAre(30u));

    SendEntity(MsgType::EntityRemovedFromWorld, 30);
    EXPECT_TRUE(Foreground().empty());
}

TEST_F(MagicMomentFixture, EachLetterboxBarJoinsWhenItExists) {
    world.named.erase("x_LetterboxTop");
    SwitchTo(7);
    EXPECT_THAT(Foreground(), ElementsAre(7u, 21u));

    // Deactivating the setting empties the list too: 7 and 21 are gone from the next result.
    KRIntrusivePointer<KRMessage> deactivated(new KRMessage(MsgType::SettingDeactivated));
    manager.Send(deactivated.Get());
    world.named = {{"x_LetterboxTop", 20}};
    SwitchTo(0);
    EXPECT_THAT(Foreground(), ElementsAre(20u));

    manager.Send(deactivated.Get());
    // Without a current setting the bars are not added, although the top one still has a name and
    // exists; the animal joins all the same.
    world.setting = false;
    SwitchTo(7);
    EXPECT_THAT(Foreground(), ElementsAre(7u));
}

TEST_F(MagicMomentFixture, EachEntityIsInTheForegroundOnce) {
    // Bars that never blur join when the setting loads and again with every moment; an animal
    // may be switched to twice. Each would be drawn once per entry.
    world.doMMBlur[20] = false;
    world.doMMBlur[21] = false;
    SendEntity(MsgType::EntityAddedToWorld, 20);
    SendEntity(MsgType::EntityAddedToWorld, 21);
    KRIntrusivePointer<KRMessage> finished(new KRMessage(MsgType::MagicMomentCameraFinished));
    // Several rounds are needed because a leftover or double entry would pile up from one moment
    // to the next.
    for (int moment = 0; moment < 3; ++moment) {
        SwitchTo(7);
        SwitchTo(7);
        EXPECT_THAT(Foreground(), ElementsAre(20u, 21u, 7u)) << "moment " << moment;
        manager.Send(finished.Get());
        // The bars were listed before the moment began, so its end must not take them away.
        EXPECT_THAT(Foreground(), ElementsAre(20u, 21u));
    }
}

TEST_F(MagicMomentFixture, BlurStrengthAndDeviceLoss) {
    SendValue<FloatMessage>(MsgType::UpdateMagicMomentBlur, 0.25f);
    EXPECT_FLOAT_EQ(screenBlur->amount, 0.25f);
    SendValue<BoolMessage>(MsgType::BlurBackground, false);
    // Turning the background blur off leaves the amount at 0.25 and only stops the blurring;
    // turning it on sets full strength, 1, in both blurs.
    EXPECT_FLOAT_EQ(screenBlur->amount, 0.25f);
    EXPECT_FALSE(effect->IsBlurring());
    SendValue<BoolMessage>(MsgType::BlurBackground, true);
    EXPECT_FLOAT_EQ(screenBlur->amount, 1.0f);
    EXPECT_TRUE(effect->IsBlurring());
    EXPECT_THAT(blurXY.writes.back().second, ElementsAre(1.0f));

    EXPECT_TRUE(effect->BeginCapture());
    effect->EndCapture();
    // The second end has no open capture to close, so the log holds a single blur.
    effect->EndCapture();
    EXPECT_THAT(log, ElementsAre("capture", "blur"));
    screenBlur->canCapture = false;
    EXPECT_FALSE(effect->BeginCapture());

    // False announces the loss of the device and true its reset. Between the two the effect must
    // refuse to draw.
    KRIntrusivePointer<RALDeviceLostOrResetMessage> lost(
        new RALDeviceLostOrResetMessage(false, nullptr));
    manager.Send(lost.Get());
    EXPECT_FALSE(effect->DrawBlurredBackground());
    KRIntrusivePointer<RALDeviceLostOrResetMessage> reset(
        new RALDeviceLostOrResetMessage(true, nullptr));
    manager.Send(reset.Get());
    // The count of 2 on the same wrapper shows that the reset bound the screen blur's texture
    // again without making a new wrapper.
    EXPECT_EQ(factory.last->sets, 2);
    EXPECT_TRUE(effect->DrawBlurredBackground());
}

} // namespace
