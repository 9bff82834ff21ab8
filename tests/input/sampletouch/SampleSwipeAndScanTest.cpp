// In the running sample game, with the real mouse: a swipe across the sample animal reaches it
// as a horizontal swipe, and the medical scanner held on its sore spot cures the symptom.
#include "SampleGameTest.h"
#include "SampleMouse.h"

#include "ai/health/SymptomServices.h"
#include "ai/health/SymptomState.h"
#include "boot/GameBootstrap.h"
#include "core/math/Matrix44.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/tools/StrokeTools.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "platform/flash/DisplayTree.h"
#include "platform/flash/MovieView.h"
#include "properties/ObjectPropertyValues.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/util/BoundingVolume.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/IPhysicsComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the sample game heard of a touch: the animal's own swipe response reports the stroke
// on its coat ("SoundImpact"), and letting go ends the touch ("TouchEnded").
class TouchNews final : public KRUListener {
public:
    explicit TouchNews(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::SoundImpact, this);
        bus->Subscribe(MsgType::TouchEnded, this);
    }
    ~TouchNews() override {
        GetManager()->Unsubscribe(MsgType::SoundImpact, this);
        GetManager()->Unsubscribe(MsgType::TouchEnded, this);
    }
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        if (message->GetTypeId() == MsgType::TouchEnded) {
            const EntityHandle* touched =
                KRPropertyMap::FindValue<EntityHandle>(*payload, StringToken("EntityHandle"));
            ended.push_back(
                touched != nullptr && touched->Get() != nullptr ? touched->Get()->GetGUID() : 0);
            return;
        }
        Impact impact;
        if (const uint32_t* guid =
                KRPropertyMap::FindValue<uint32_t>(*payload, StringToken("GUID"))) {
            impact.guid = *guid;
        }
        KRPropertyMap::GetFloat(*payload, StringToken("SwipeMagnitude"), impact.magnitude);
        impact.placed =
            KRPropertyMap::FindValue<Matrix44>(*payload, StringToken("ClickTransform")) != nullptr;
        impacts.push_back(impact);
    }
    struct Impact {
        uint32_t guid = 0;
        float magnitude = 0.0f;
        bool placed = false;
    };
    std::vector<Impact> impacts;
    std::vector<uint32_t> ended;
};

class CureNews final : public KRUListener {
public:
    explicit CureNews(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::SymptomCured, this);
        bus->Subscribe(MsgType::EarnedHearts, this);
    }
    ~CureNews() override {
        GetManager()->Unsubscribe(MsgType::SymptomCured, this);
        GetManager()->Unsubscribe(MsgType::EarnedHearts, this);
    }
    void OnMessage(KRMessage* message) override {
        if (message->GetTypeId() == MsgType::SymptomCured) {
            ++cured;
            return;
        }
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        const EntityHandle* animal =
            KRPropertyMap::FindValue<EntityHandle>(*payload, StringToken("EntityHandle"));
        int32_t hearts = 0;
        KRPropertyMap::GetInt(*payload, StringToken("IntValue"), hearts);
        earned.push_back(
            {animal != nullptr && animal->Get() != nullptr ? animal->Get()->GetGUID() : 0, hearts});
    }
    int32_t cured = 0;
    std::vector<std::pair<uint32_t, int32_t>> earned;
};

class SampleSwipeAndScan : public SampleGameSuite {
protected:
    static Entity* Animal() { return Find("SampleAnimal"); }
    static Entity* Find(const char* name) {
        return Entities()->FindEntityByName(StringToken(name)).Get();
    }
    static RenderCamera* Camera() { return Game()->GetCameraHolder()->GetCurrentCamera(); }
    static void Send(int32_t type, KRPropertyMap* payload) {
        KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, payload));
        Game()->GetMessageManager()->Send(message.Get());
    }
    static void Send(int32_t type) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        Game()->GetMessageManager()->Send(message.Get());
    }
    // Where the middle of the animal's bodies shows; false when it is out of view.
    static bool AnimalOnScreen(Entity& animal, float& x, float& y) {
        AABox box;
        IPhysicsComponent* physics = animal.GetPhysicsComponent();
        return physics != nullptr && physics->GetBoundingBox(box) &&
               SampleMouse::ScreenPoint(Camera(), (box.Min() + box.Max()) * 0.5f, x, y);
    }
    // The hand in general, and the 2D cursor shown, as the play story's first state has them.
    static void TakeTheHand(InputConfiguration& input) {
        input.SetInputMode(0, 2);
        BoolMessage shown(MsgType::Show2DCursor, true);
        Game()->GetMessageManager()->Send(&shown);
    }
    // The image the player's cursor shows; empty when it is hidden.
    static std::string ShownCursor() {
        auto* movie = dynamic_cast<GUIMovie*>(
            Game()->GetGuiManager()->FindMovie(StringToken("PlayerCursor")));
        amv::flash::MovieView* view = movie != nullptr ? movie->GetView() : nullptr;
        const amv::flash::ViewNode* cursor =
            view != nullptr ? view->FindNode("_root.cursor1") : nullptr;
        const amv::flash::ViewNode* image =
            view != nullptr ? view->FindNode("_root.cursor1.image") : nullptr;
        return cursor != nullptr && cursor->visible && image != nullptr ? image->src
                                                                        : std::string();
    }
    // The hand's interactions, as the play story's first state sets them.
    static void TouchInGeneral() {
        KRIntrusivePointer<KRPropertyMap> general(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*general, StringToken("InteractionMode"),
                                      StringToken("general"));
        KRPropertyMap::SetInt(*general, StringToken("PlayerID"), 0);
        Send(MsgType::SetInteractionMode, general.Get());
    }
};

TEST_F(SampleSwipeAndScan, ASwipeAcrossTheAnimalReachesItAsAHorizontalSwipe) {
    Entity* animal = Animal();
    ASSERT_NE(animal, nullptr);
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    SampleMouse mouse(*input);
    TouchNews news(Game()->GetMessageManager());
    TakeTheHand(*input);
    TouchInGeneral();

    // The press on the middle of the animal starts a touch through the animal's own response;
    // the stroke then runs from there to the right, 12 pixels a frame of 1/30 s, and the
    // still frame after it ends the stroke. The dummy display may take the focus (and with it
    // the held button) away under load: the touch ends then, and the swipe is tried again.
    HoldClock();
    constexpr int32_t kStep = 12;
    // The pointer the player sees while the hand strokes the coat.
    std::vector<std::string> strokeCursors;
    for (int32_t attempt = 0; attempt < 4 && news.impacts.empty(); ++attempt) {
        float x = 0.0f;
        float y = 0.0f;
        mouse.Refocus();
        ASSERT_TRUE(AnimalOnScreen(*animal, x, y)) << "the animal is not in view";
        mouse.MoveTo(x, y);
        RunSteppedFrame(33);
        mouse.Press();
        RunSteppedFrame(33);
        if (input->GetHandlerSet(0)->GetMode(0) != 13) {
            // The focus went before the press landed: no touch to stroke in.
            mouse.Release();
            RunSteppedFrame(33);
            continue;
        }
        for (int32_t step = 1; step <= 4; ++step) {
            mouse.Refocus();
            if (AnimalOnScreen(*animal, x, y)) {
                mouse.MoveTo(x + static_cast<float>(step * kStep), y);
            }
            RunSteppedFrame(33);
            strokeCursors.push_back(ShownCursor());
        }
        mouse.Refocus();
        RunSteppedFrame(33);
        mouse.Release();
        RunSteppedFrame(33);
    }
    ReleaseClock();
    EXPECT_EQ(input->GetHandlerSet(0)->GetMode(0), 2) << "letting go ends the touch";

    ASSERT_EQ(news.impacts.size(), 1u) << "one swipe, once";
    const TouchNews::Impact& seen = news.impacts.front();
    EXPECT_EQ(seen.guid, animal->GetGUID());
    EXPECT_GT(seen.magnitude, 0.0f);
    EXPECT_TRUE(seen.placed) << "the stroke is heard where the touch began";
    ASSERT_FALSE(news.ended.empty());
    EXPECT_EQ(news.ended.back(), animal->GetGUID()) << "the touch was the animal's";
    // Screen right, give or take the animal's own walk across the screen.
    const Vector3* direction =
        animal->GetValueOrDefault<Vector3>(StringToken("SwipeDirection"), nullptr);
    ASSERT_NE(direction, nullptr);
    EXPECT_GT(direction->x, std::fabs(direction->y));
    for (const std::string& cursor : strokeCursors) {
        EXPECT_NE(cursor, "") << "the pointer went while stroking";
    }
    TakeTheHand(*input);
}

TEST_F(SampleSwipeAndScan, TheScannerHeldOnASoreSpotCuresItWithHearts) {
    Entity* animal = Animal();
    ASSERT_NE(animal, nullptr);
    SymptomServices* symptoms = Game()->GetCurrentSymptoms();
    ASSERT_NE(symptoms, nullptr);
    SymptomState* state = symptoms->GetRegistry().Find(animal);
    ASSERT_NE(state, nullptr);
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    SampleMouse mouse(*input);
    CureNews news(Game()->GetMessageManager());

    // Its minor symptoms, a sore tail and a sore paw, and no more while the case runs (the
    // animals fall ill on their own).
    Send(MsgType::GiveMaxMinorSymptoms);
    Send(MsgType::DisableSymptomManager);
    ASSERT_EQ(state->Current().size(), 2u);

    TakeTheHand(*input);
    // The player locks the stage camera onto the animal, which keeps it in view as it walks.
    KRIntrusivePointer<KRPropertyMap> lockOn(new KRPropertyMap());
    KRPropertyMap::SetEntityHandle(*lockOn, StringToken("Entity"), EntityHandle(animal, nullptr));
    KRPropertyMap::SetInt(*lockOn, StringToken("CycleDirection"), 0);
    Send(MsgType::StartAutoTracking, lockOn.Get());
    input->SetInputMode(0, 19);

    // The cursor follows a sore spot while the animal walks, frame after frame, until the scan
    // time (1 to 8 s) has run out. Seen from the side, a ray to the tail's root passes the
    // animal's bodies by; seen from behind, the paw is hidden: while the scanner is off every
    // spot, the cursor tries the next of a few points on the tail's root, the rump above it,
    // the paw and the leg above it.
    struct Aim {
        const char* bone;
        const char* towards;
        float fraction;
        float up;
    };
    constexpr Aim kAims[] = {
        {"Tail1", "Pelvis", 0.6f, 0.15f}, {"FrontLeftFoot", "FrontLeftLowerLeg", 0.2f, 0.0f},
        {"Tail1", "Pelvis", 0.0f, 0.0f},  {"FrontLeftFoot", "FrontLeftLowerLeg", 0.0f, 0.0f},
        {"Tail1", "Pelvis", 0.3f, 0.12f}, {"FrontLeftFoot", "FrontLeftLowerLeg", 0.4f, 0.0f},
    };
    const auto bonePoint = [animal](const char* name, Vector3& out) {
        Matrix44 at;
        if (!animal->GetBoneTransformByName(StringToken(name), at)) {
            return false;
        }
        out = Vector3{at.At(3, 0), at.At(3, 1), at.At(3, 2)};
        return true;
    };
    size_t chosen = 0;
    const auto aim = [&] {
        mouse.Refocus();
        const Aim& to = kAims[chosen];
        Vector3 spot;
        Vector3 towards;
        float x = 0.0f;
        float y = 0.0f;
        if (bonePoint(to.bone, spot) && bonePoint(to.towards, towards) &&
            SampleMouse::ScreenPoint(
                Camera(), spot + (towards - spot) * to.fraction + Vector3{0.0f, to.up, 0.0f}, x,
                y)) {
            mouse.MoveTo(x, y);
        }
        if (!mouse.IsHeld()) {
            mouse.Press();
        }
    };
    // Whether the scanner's stroke is on one of the animal's sore spots.
    const auto onASpot = [&] {
        for (InputHandler* handler : input->GetActiveHandlers().GetActive()) {
            const auto* scanner = dynamic_cast<ScannerToolHandler*>(handler);
            if (scanner == nullptr) {
                continue;
            }
            const StrokeRecord& stroke = scanner->GetRecord();
            for (const SymptomRecord* symptom : state->Current()) {
                if (stroke.hit && stroke.GetTarget() == animal &&
                    symptom->DistanceFrom(animal, stroke.position) <= 0.0f) {
                    return true;
                }
            }
        }
        return false;
    };
    // The skinned body is hit where the last drawn frame put it: these frames are drawn.
    DrawFrames(*Game(), true);
    HoldClock();
    int32_t framesOnASpot = 0;
    for (int32_t frame = 0; frame < 200 && news.cured == 0; ++frame) {
        aim();
        RunSteppedFrame(100);
        if (onASpot()) {
            ++framesOnASpot;
        } else {
            chosen = (chosen + 1) % std::size(kAims);
        }
    }
    mouse.Release();
    RunSteppedFrame(100);
    ReleaseClock();
    DrawFrames(*Game(), false);

    EXPECT_EQ(news.cured, 1) << framesOnASpot << " frames on a sore spot";
    EXPECT_EQ(news.earned, (std::vector<std::pair<uint32_t, int32_t>>{{animal->GetGUID(), 1}}));
    EXPECT_EQ(state->Current().size(), 1u) << "one spot cured, the other still sore";
    Send(MsgType::StopAutoTracking);
    Send(MsgType::EnableSymptomManager);
    for (const char* name : {"SampleAnimal", "SampleAnimalElder"}) {
        if (SymptomState* ill = symptoms->GetRegistry().Find(Find(name))) {
            ill->ClearAll();
        }
    }
    TakeTheHand(*input);
    RunGameSeconds(0.3f, [] { return false; });
}

} // namespace
