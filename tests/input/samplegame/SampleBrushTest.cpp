// The grooming brush in the running sample game: held over the sample animal while the cursor
// sweeps it, the brush writes its touch variables and washes its dirt until it is clean; the
// player picks it in the tool well.
#include "SampleInputSuite.h"
#include "SampleMouse.h"

#include "app/GameWindow.h"
#include "core/math/Matrix44.h"
#include "core/platform/WALWindowWin32.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "input/pointer/PointerHits.h"
#include "input/tools/GroomBrush.h"
#include "messages/EntityMessages.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "platform/flash/MovieView.h"
#include "platform/os/Window.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/rules/RuleDescription.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/RenderCamera.h"
#include "resources/system/ResourceSystem.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/controllers/SettingControllerServices.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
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

// The dirt the animal reports (every animal's, or only the one with the given GUID), in order,
// and whether it was announced clean.
class DirtNews final : public KRUListener {
public:
    explicit DirtNews(KRMessageManager* bus, uint32_t only = 0) : KRUListener(bus), m_only(only) {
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
        int32_t guid = 0;
        KRPropertyMap::GetInt(*map, StringToken("GUID"), guid);
        if (m_only != 0 && static_cast<uint32_t>(guid) != m_only) {
            return;
        }
        float pct = -1.0f;
        KRPropertyMap::GetFloat(*map, StringToken("PctDirty"), pct);
        dirt.push_back(pct);
    }
    std::vector<float> dirt;
    int32_t cleanAnnouncements = 0;

private:
    uint32_t m_only;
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

// A point on the animal's back, `along` its length from the middle (towards the head when
// positive).
Vector3 BackPoint(Entity& animal, float along) {
    const Matrix44& world = animal.GetWorldMatrix();
    Vector3 forward(world.At(2, 0), world.At(2, 1), world.At(2, 2));
    forward.NormalizeSafe();
    Vector3 back;
    animal.GetPosition(back.x, back.y, back.z);
    return back + Vector3(0.0f, 0.3f, 0.0f) + forward * along;
}

class SampleBrush : public SampleInputSuite {};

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

    DirtNews news(Game()->GetMessageManager(), animal->GetGUID());
    KRIntrusivePointer<IKRPropertyContainer> touch =
        rule_description::ReadMap(*animal, StringToken("TouchVariables"));
    ASSERT_NE(touch, nullptr);
    brush.Activate();
    // The skinned body is hit where the last drawn frame put it: these frames are drawn.
    DrawFrames(*Game(), true);
    int32_t touchedFrames = 0;
    int32_t touchType = 0;
    int32_t zone = 0;
    // Frames of one length: how much a stroke cleans follows the frame's time, not the build's
    // speed.
    HoldClock();
    for (int32_t frame = 0; frame < 120 && news.cleanAnnouncements == 0; ++frame) {
        RunSteppedFrame(33);
        // Sweep along the body, from rump to shoulders, again and again.
        const Vector3 back = BackPoint(*animal, -0.25f + 0.05f * static_cast<float>(frame % 11));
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
    ReleaseClock();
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

// As a player does it: the brush's button in the tool well, then the button held with the
// mouse on the other animal's back, its brush read from the game's own tool data.
TEST_F(SampleBrush, PickedInTheToolWellTheBrushWashesTheAnimalUnderTheHeldMouse) {
    GroomableAnimals animals;
    Entities()->ForEachEntity(animals);
    ASSERT_GE(animals.found.size(), 2u);
    // The first animal is the case above's, washed clean already.
    Entity* animal = animals.found.back();
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    KRMessageManager* bus = Game()->GetMessageManager();
    // As the play story's first state does: the 2D cursor shown.
    BoolMessage shown(MsgType::Show2DCursor, true);
    bus->Send(&shown);
    KRIntrusivePointer<KRMessage> activate(
        new KRPropertyMapMessage(MsgType::ActivateToolWellScreen));
    bus->Send(activate.Get());
    Game()->RunOneFrame();
    auto* well =
        dynamic_cast<GUIMovie*>(Game()->GetGuiManager()->FindMovie(StringToken("ToolWellPanel")));
    ASSERT_TRUE(well != nullptr && well->GetView() != nullptr);
    const amv::flash::Value listed = well->GetView()->GetVariable("listed");
    ASSERT_EQ(listed.GetType(), amv::flash::Value::Type::String);
    EXPECT_EQ(
        listed.GetString(),
        "food Objects/Sample/Data/SampleApple.dsc;toy Objects/Sample/Data/SampleBall.dsc;toy "
        "Objects/Sample/Data/SampleGoldenBall.dsc;tool Hand;tool Brush;tool Hose;tool Bubbles;tool "
        "Camera;tool Shovel;tool Medical_Scanner");
    // The brush is the second tool.
    const amv::flash::Value click[] = {amv::flash::Value::String("tool"),
                                       amv::flash::Value::Number(1)};
    well->GetView()->Invoke("clickItem", click, 2);
    Game()->RunOneFrame();
    ASSERT_EQ(input->GetHandlerSet(0)->GetMode(0), 5) << "the brush's input mode";

    SampleMouse mouse(*input);
    PlayerInputDevice* device = input->GetDevice(0);
    DirtNews news(bus, animal->GetGUID());
    ASSERT_NE(input->GetPointerHandlers(), nullptr);
    const CursorContacts* contacts = input->GetPointerHandlers()->GetContacts();
    ASSERT_NE(contacts, nullptr);
    int32_t touching = 0;
    int32_t swept = 0;
    // The skinned body is hit where the last drawn frame put it.
    DrawFrames(*Game(), true);
    for (int32_t frame = 0; frame < 90 && (news.dirt.size() < 3); ++frame) {
        // To and fro along the back; a busy machine's dummy display may take the focus away.
        mouse.Refocus();
        const Vector3 back = BackPoint(*animal, -0.2f + 0.05f * static_cast<float>(frame % 9));
        RenderCamera* camera = Game()->GetCameraHolder()->GetCurrentCamera();
        ASSERT_NE(camera, nullptr);
        float x = 0.0f;
        float y = 0.0f;
        ASSERT_TRUE(camera->ProjectToScreen(back, x, y)) << "the animal is not in view";
        mouse.MoveTo(x, y);
        device->SetCursorPosition(static_cast<int32_t>(x), static_cast<int32_t>(y));
        if (frame == 0) {
            mouse.Press();
        }
        RunSteppedFrame(33);
        // The controllers see the cursor on the animal, with its sweep along the back.
        ASSERT_EQ(contacts->contacts.size(), contacts->swipes.size());
        for (size_t i = 0; i < contacts->contacts.size(); ++i) {
            if (contacts->contacts[i].entityId == animal->GetGUID()) {
                ++touching;
                swept += contacts->swipes[i].magnitude > 0.0f ? 1 : 0;
                EXPECT_GT(contacts->contacts[i].shapeHeight, 0.0f);
            }
        }
    }
    EXPECT_GT(touching, 0) << "the cursor contacts never named the animal";
    EXPECT_GT(swept, 0);
    mouse.Release();
    Game()->RunOneFrame();
    DrawFrames(*Game(), false);

    ASSERT_GE(news.dirt.size(), 3u) << "the brush washed nothing off";
    EXPECT_LT(news.dirt.back(), news.dirt.front());
    for (size_t i = 1; i < news.dirt.size(); ++i) {
        EXPECT_LE(news.dirt[i], news.dirt[i - 1]) << i;
    }
    input->SetInputMode(0, 2);
    Game()->RunOneFrame();
}

} // namespace
