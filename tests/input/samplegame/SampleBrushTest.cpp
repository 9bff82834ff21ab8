// The grooming brush in the running sample game: held over the sample animal while the cursor
// sweeps it, the brush writes its touch variables and washes its dirt until it is clean.
#include "SampleGameTest.h"

#include "core/math/Matrix44.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "input/pointer/PointerHits.h"
#include "input/tools/GroomBrush.h"
#include "messages/EntityMessages.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/rules/RuleDescription.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/RenderCamera.h"
#include "resources/system/ResourceSystem.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class GroomableAnimals final : public EntityVisitor {
public:
    bool Visit(Entity* entity) override {
        bool groomable = false;
        const bool* flag = entity->GetValueOrDefault<bool>(StringToken("Groomable"), nullptr);
        groomable = flag != nullptr && *flag;
        if (groomable) {
            found.push_back(entity);
        }
        return true;
    }
    std::vector<Entity*> found;
};

// The dirt the animal reports, in order, and whether it was announced clean.
class DirtNews final : public KRUListener {
public:
    explicit DirtNews(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::DirtRemovedFromAnimal, this);
        bus->Subscribe(MsgType::EntityIsClean, this);
    }
    ~DirtNews() override {
        GetManager()->Unsubscribe(MsgType::DirtRemovedFromAnimal, this);
        GetManager()->Unsubscribe(MsgType::EntityIsClean, this);
    }
    void OnMessage(KRMessage* message) override {
        if (message->GetTypeId() == MsgType::EntityIsClean) {
            ++cleanAnnouncements;
            return;
        }
        const KRPropertyMap* map = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        float pct = -1.0f;
        KRPropertyMap::GetFloat(*map, StringToken("PctDirty"), pct);
        dirt.push_back(pct);
    }
    std::vector<float> dirt;
    int32_t cleanAnnouncements = 0;
};

// The cursor where the test puts it.
class PlacedCursor final : public IPointerCursorState {
public:
    bool IsCursorShown() const override { return true; }
    void GetCursorPosition(int32_t& outX, int32_t& outY) const override {
        outX = x;
        outY = y;
    }
    int32_t x = 0;
    int32_t y = 0;
};

class SampleBrush : public SampleGameSuite {};

TEST_F(SampleBrush, HeldOverTheSampleAnimalTheBrushWashesItClean) {
    GroomableAnimals animals;
    Entities()->ForEachEntity(animals);
    ASSERT_FALSE(animals.found.empty());
    Entity* animal = animals.found[0];
    ASSERT_NE(animal->Get(StringToken("DirtCleaner"))->GetValue(), nullptr)
        << "the animal has no dirt map";
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    const InputConfigurationServices& services = input->GetServices();
    ASSERT_NE(services.pointer, nullptr);
    ICameraProvider* cameras = Game()->GetCameraHolder();
    PlayerInputDevice* device = input->GetDevice(0);

    // The brush as the tool builder puts it together.
    PlacedCursor cursor;
    PointerRaySource rays(device, &cursor, cameras);
    PointerHitScanner scanner(cameras, &rays, input->GetPointerScanMap(0), services.pointer->casts);
    MeshStrokeSurface surface(Game()->GetEntityMeshes());
    CursorMotionSource motion(device, services.clock, cameras);
    GroomTrackerServices tracker;
    tracker.clock = services.clock;
    tracker.picker = &scanner;
    tracker.surface = &surface;
    tracker.cameras = cameras;
    tracker.textures = &Game()->GetResourceSystem()->GetDatabase();
    KRIntrusivePointer<KRPropertyMap> settings(new KRPropertyMap());
    KRPropertyMap::SetFloat(*settings, StringToken("CleanAmount"), 20.0f);
    KRPropertyMap::SetFloat(*settings, StringToken("CleanRadius"), 0.5f);
    BrushToolParts parts;
    parts.device = device;
    parts.rumble = services.rumble;
    parts.sounds = services.sound;
    parts.motion = &motion;
    parts.clock = services.clock;
    parts.settings = settings.Get();
    parts.touchType = 1;
    BrushToolHandler brush(MakeGroomTrackerFactory(tracker), parts);

    DirtNews news(Game()->GetMessageManager());
    KRIntrusivePointer<IKRPropertyContainer> touch =
        rule_description::ReadMap(*animal, StringToken("TouchVariables"));
    ASSERT_NE(touch, nullptr);
    brush.Activate();
    // The skinned body is hit where the last drawn frame put it: these frames are drawn.
    DrawFrames(*Game(), true);
    int32_t touchedFrames = 0;
    int32_t touchType = 0;
    int32_t zone = 0;
    for (int32_t frame = 0; frame < 120 && news.cleanAnnouncements == 0; ++frame) {
        Game()->RunOneFrame();
        // Sweep along the body, from rump to shoulders, again and again.
        const float along = -0.25f + 0.05f * static_cast<float>(frame % 11);
        const Matrix44& world = animal->GetWorldMatrix();
        Vector3 forward(world.At(2, 0), world.At(2, 1), world.At(2, 2));
        forward.NormalizeSafe();
        Vector3 back;
        animal->GetPosition(back.x, back.y, back.z);
        back += Vector3(0.0f, 0.3f, 0.0f) + forward * along;
        RenderCamera* camera = cameras->GetCurrentCamera();
        ASSERT_NE(camera, nullptr);
        float x = 0.0f;
        float y = 0.0f;
        ASSERT_TRUE(camera->ProjectToScreen(back, x, y));
        cursor.x = static_cast<int32_t>(x);
        cursor.y = static_cast<int32_t>(y);
        device->SetCursorPosition(cursor.x, cursor.y);
        device->SetFlag0(true);
        device->SetKeyDown(kInputKeyLeftMouse, true, 0);
        scanner.Update();
        brush.Update();
        if (brush.GetRecord().hit) {
            ++touchedFrames;
            KRPropertyMap::GetInt(*touch, StringToken("TouchType0"), touchType);
            KRPropertyMap::GetInt(*touch, StringToken("TouchZone0"), zone);
        }
    }
    DrawFrames(*Game(), false);
    device->SetKeyDown(kInputKeyLeftMouse, false, 0);
    brush.Deactivate();

    EXPECT_GT(touchedFrames, 0) << "the brush never touched the animal";
    EXPECT_EQ(touchType, 1);
    // The sensitivity map's body zones: back, flank, head or tail.
    EXPECT_TRUE(zone == 2 || zone == 3 || zone == 5 || zone == 14) << zone;
    ASSERT_FALSE(news.dirt.empty());
    for (size_t i = 1; i < news.dirt.size(); ++i) {
        EXPECT_LE(news.dirt[i], news.dirt[i - 1]) << i;
    }
    EXPECT_EQ(news.cleanAnnouncements, 1);
    EXPECT_EQ(news.dirt.back(), 0.0f);
    // Lifted off: the touch slot says so.
    KRPropertyMap::GetInt(*touch, StringToken("TouchType0"), touchType);
    EXPECT_EQ(touchType, 0);
}

} // namespace
