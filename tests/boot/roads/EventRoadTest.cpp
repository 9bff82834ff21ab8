// One event's road through the running park, as the player's mouse starts it: from the window's
// button to player 0's input device and the action button, the animal's response and the touch
// it starts, the animal's AI paying hearts for a stroke of the hand, the tool well's heart
// counter, and the animal's behaviour graph answering with a sound that is heard.
#include "SampleGameTest.h"
#include "SampleMouse.h"

#include "app/UpdateDispatcher.h"
#include "audio/SoundEmitter.h"
#include "audio/SoundEmitterManager.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "core/math/Matrix44.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ParticleEventMessages.h"
#include "messages/SoundMessages.h"
#include "messages/ValueMessages.h"
#include "platform/flash/MovieView.h"
#include "platform/sound/Engine.h"
#include "properties/rules/RuleDescription.h"
#include "render/scene/ActiveCameraHolder.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// The messages of the road, in the order the game sends them, each with the last of the
// frame's named steps that had run by then ("" before the first). The messages themselves may
// live on their senders' stacks: only what they carry is kept.
class RoadLog final : public KRUListener {
public:
    struct Heard {
        int32_t type = 0;
        std::string afterStep;
        KRIntrusivePointer<KRPropertyMap> payload;
        // The particle system or the sound named.
        std::string name;
        // An attention event's type as it was raised (its map is reused); -1 for others.
        int32_t attention = -1;
    };

    RoadLog(KRMessageManager* bus, const Entity& animal, const UpdateDispatcher& dispatcher)
        : KRUListener(bus), m_dispatcher(dispatcher) {
        for (const int32_t type :
             {MsgType::TouchObject, MsgType::TriggerInteraction, MsgType::SetInputMode,
              MsgType::TouchEnded, MsgType::PlayerTouchAtZone, MsgType::EarnedHearts,
              MsgType::UpdateExhibitRankUI, MsgType::ParticleTriggerAtTransformEvent}) {
            bus->Subscribe(type, this);
        }
        for (const int32_t type :
             {MsgType::PettingCycleComplete, MsgType::PlaySoundFromEntity,
              MsgType::PlayerClickedGeneral, MsgType::AttentionEventGenerated}) {
            bus->SubscribeTarget(static_cast<int32_t>(animal.GetGUID()), type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        const std::vector<UpdateStepTiming>& steps = m_dispatcher.GetTimings();
        Heard each;
        each.type = message->GetTypeId();
        each.afterStep = steps.empty() ? std::string() : steps.back().name.GetString().CStr();
        if (auto* particles = dynamic_cast<ParticleTriggerAtTransformEventMessage*>(message)) {
            each.name = amv::flash::WideToUtf8(particles->GetParticleSystem().CStr());
        } else if (auto* sound = dynamic_cast<PlaySoundFromEntityMessage*>(message)) {
            each.name = sound->GetSoundName().CStr();
        } else if (auto* map = dynamic_cast<KRPropertyMapMessage*>(message)) {
            each.payload = KRIntrusivePointer<KRPropertyMap>(map->GetPayload());
            if (each.type == MsgType::AttentionEventGenerated && each.payload != nullptr) {
                KRPropertyMap::GetInt(*each.payload, StringToken("AttentionEventType"),
                                      each.attention);
            }
            StringToken name;
            if (each.payload != nullptr &&
                KRPropertyMap::GetStringToken(*each.payload, StringToken("ParticleSystem"), name)) {
                each.name = name.CStr();
            }
        }
        heard.push_back(std::move(each));
    }
    // The types heard, in order, of those asked for.
    std::vector<int32_t> Types(const std::vector<int32_t>& of) const {
        std::vector<int32_t> types;
        for (const Heard& each : heard) {
            if (std::find(of.begin(), of.end(), each.type) != of.end()) {
                types.push_back(each.type);
            }
        }
        return types;
    }
    // The types asked for in the order each was first heard; an attention event counts only
    // with the given type.
    std::vector<int32_t> FirstOrder(const std::vector<int32_t>& of, int32_t attention) const {
        std::vector<int32_t> types;
        for (const Heard& each : heard) {
            if (std::find(of.begin(), of.end(), each.type) != of.end() &&
                std::find(types.begin(), types.end(), each.type) == types.end() &&
                (each.type != MsgType::AttentionEventGenerated || each.attention == attention)) {
                types.push_back(each.type);
            }
        }
        return types;
    }
    const Heard* First(int32_t type) const {
        for (const Heard& each : heard) {
            if (each.type == type) {
                return &each;
            }
        }
        return nullptr;
    }
    std::vector<Heard> heard;

private:
    const UpdateDispatcher& m_dispatcher;
};

class EventRoad : public SampleGameSuite {
protected:
    void SetUp() override {
        SampleGameSuite::SetUp();
        m_animal = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
        m_input = Game()->GetInputConfiguration();
        m_dispatcher = Game()->GetUpdateDispatcher();
        ASSERT_TRUE(m_animal != nullptr && m_input != nullptr && m_dispatcher != nullptr);
        // The hand in general with the 2D cursor, as the play story's first state has them.
        m_input->SetInputMode(0, 2);
        BoolMessage shown(MsgType::Show2DCursor, true);
        Bus()->Send(&shown);
        KRIntrusivePointer<KRPropertyMap> general(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*general, StringToken("InteractionMode"),
                                      StringToken("general"));
        KRPropertyMap::SetInt(*general, StringToken("PlayerID"), 0);
        Send(MsgType::SetInteractionMode, general.Get());
    }
    void TearDown() override {
        if (m_following) {
            KRMessage stop(MsgType::StopAutoTracking);
            Bus()->Send(&stop);
            KRIntrusivePointer<KRMessage> close(
                new KRGUIMessage(MsgType::CloseGUI, StringToken("ToolWellPanel")));
            Bus()->Send(close.Get());
            Frame();
        }
        ReleaseClock();
        DrawFrames(*Game(), false);
        if (m_input != nullptr) {
            m_input->SetInputMode(0, 2);
        }
    }

    static KRMessageManager* Bus() { return Game()->GetMessageManager(); }
    static void Send(int32_t type, KRPropertyMap* payload) {
        KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, payload));
        Bus()->Send(message.Get());
    }
    static RenderCamera* Camera() { return Game()->GetCameraHolder()->GetCurrentCamera(); }
    bool BodyOnScreen(float& x, float& y) const {
        AABox box;
        IPhysicsComponent* physics = m_animal->GetPhysicsComponent();
        return physics != nullptr && physics->GetBoundingBox(box) &&
               SampleMouse::ScreenPoint(Camera(), (box.Min() + box.Max()) * 0.5f, x, y);
    }
    bool HeadOnScreen(float& x, float& y) const {
        Matrix44 at;
        return m_animal->GetBoneTransformByName(StringToken("Head"), at) &&
               SampleMouse::ScreenPoint(Camera(), Vector3{at.At(3, 0), at.At(3, 1), at.At(3, 2)}, x,
                                        y);
    }
    // A frame of 1/30 s whose named steps the log reads afresh.
    void Frame() {
        m_dispatcher->ResetTimings();
        RunSteppedFrame(33);
    }
    int32_t Mode() const { return m_input->GetHandlerSet(0)->GetMode(0); }

    Entity* m_animal = nullptr;
    InputConfiguration* m_input = nullptr;
    UpdateDispatcher* m_dispatcher = nullptr;
    // The case opened the tool well and follows the animal: both end with the case.
    bool m_following = false;
};

TEST_F(EventRoad, AStrokeOfTheHandOverItsHeadPaysHeartsThatTheToolWellCounts) {
    // The player follows the animal with the stage camera, with the tool well open; the park's
    // activation makes the animal trust enough to pay for petting.
    KRIntrusivePointer<KRMessage> well(new KRPropertyMapMessage(MsgType::ActivateToolWellScreen));
    Bus()->Send(well.Get());
    Game()->RunOneFrame();
    KRIntrusivePointer<KRPropertyMap> follow(new KRPropertyMap());
    KRPropertyMap::SetEntityHandle(*follow, StringToken("Entity"), EntityHandle(m_animal, nullptr));
    KRPropertyMap::SetInt(*follow, StringToken("CycleDirection"), 0);
    Send(MsgType::StartAutoTracking, follow.Get());
    m_following = true;
    KRMessage activated(MsgType::SettingActivated);
    Bus()->Send(&activated);
    RunGameSeconds(1.0f, [] { return false; });
    auto* movie =
        dynamic_cast<GUIMovie*>(Game()->GetGuiManager()->FindMovie(StringToken("ToolWellPanel")));
    ASSERT_TRUE(movie != nullptr && movie->GetView() != nullptr);
    const auto counter = [movie] {
        const amv::flash::Value value = movie->GetView()->GetVariable("hearts.text");
        return value.GetType() == amv::flash::Value::Type::WideString
                   ? amv::flash::WideToUtf8(value.GetWide())
                   : value.GetString();
    };
    const auto heartsTotal = [this] {
        const uint32_t* total =
            m_animal->GetValueOrDefault<uint32_t>(StringToken("HeartsTotal"), nullptr);
        return total != nullptr ? *total : 0u;
    };
    const uint32_t before = heartsTotal();
    EXPECT_EQ(counter(), std::to_string(before) + " {id:UI_HEARTS}");

    // The hand goes down beside the animal and strokes onto its head; the hand's stroke finds
    // the head's zone on the body as last drawn, so these frames are drawn. Held on, the press
    // turns into the camera's drag after a moment, and the touch the head felt lasts a grace
    // period beyond: long enough for a petting cycle while the animal stands still.
    SampleMouse mouse(*m_input);
    RoadLog road(Bus(), *m_animal, *m_dispatcher);
    PointerInteractionTarget* pointed = m_input->GetPointerHandlers()->GetTarget(0);
    ASSERT_NE(pointed, nullptr);
    HoldClock();
    float x = 0.0f;
    float y = 0.0f;
    mouse.Refocus();
    ASSERT_TRUE(HeadOnScreen(x, y)) << "the animal's head is not in view";
    // Beside the animal, where neither the park nor the interface has anything to click.
    const std::pair<float, float> besides[] = {{-30.0f, 20.0f}, {30.0f, 20.0f}, {-30.0f, -20.0f},
                                               {30.0f, -20.0f}, {-45.0f, 0.0f}, {45.0f, 0.0f}};
    bool clear = false;
    for (size_t at = 0; at < std::size(besides) && !clear; ++at) {
        const float bx = x + besides[at].first;
        const float by = y + besides[at].second;
        mouse.MoveTo(bx, by);
        Frame();
        clear = pointed->GetTargetId() == 0 &&
                !Game()->GetGuiManager()->IsPointOverGui(static_cast<int32_t>(bx),
                                                         static_cast<int32_t>(by));
    }
    ASSERT_TRUE(clear) << "no free spot beside the animal";
    mouse.Press();
    Frame();
    ASSERT_EQ(Mode(), 2) << "the press beside the animal touched something";
    for (int32_t frame = 0; frame < 60 && road.First(MsgType::EarnedHearts) == nullptr; ++frame) {
        mouse.Refocus();
        if (HeadOnScreen(x, y)) {
            mouse.MoveTo(x, y);
        }
        if (!mouse.IsHeld()) {
            mouse.Press();
        }
        DrawFrames(*Game(), frame < 20);
        Frame();
    }
    DrawFrames(*Game(), false);
    mouse.Release();
    Frame();
    Frame();
    m_input->SetInputMode(0, 2);

    // The AI heard the touch on a zone; its petting cycle ended, during which its needs paid
    // the hearts; the interface refreshes its counters on the next delivery.
    const std::vector<int32_t> roadTypes = road.Types(
        {MsgType::PlayerTouchAtZone, MsgType::EarnedHearts, MsgType::UpdateExhibitRankUI});
    ASSERT_GE(roadTypes.size(), 3u);
    EXPECT_EQ(roadTypes.front(), MsgType::PlayerTouchAtZone);
    const auto at = [&roadTypes](int32_t type) {
        return std::find(roadTypes.begin(), roadTypes.end(), type) - roadTypes.begin();
    };
    EXPECT_LT(at(MsgType::EarnedHearts), at(MsgType::UpdateExhibitRankUI));
    ASSERT_NE(road.First(MsgType::PettingCycleComplete), nullptr);
    EXPECT_EQ(road.First(MsgType::PettingCycleComplete)->afterStep,
              road.First(MsgType::EarnedHearts)->afterStep)
        << "the hearts are paid as the cycle ends";
    const KRPropertyMap* earned = road.First(MsgType::EarnedHearts)->payload.Get();
    ASSERT_NE(earned, nullptr);
    const EntityHandle* who =
        KRPropertyMap::FindValue<EntityHandle>(*earned, StringToken("EntityHandle"));
    ASSERT_NE(who, nullptr);
    EXPECT_EQ(who->Get(), m_animal);
    int32_t hearts = 0;
    KRPropertyMap::GetInt(*earned, StringToken("IntValue"), hearts);
    EXPECT_GT(hearts, 0);
    uint32_t paid = 0;
    for (const RoadLog::Heard& each : road.heard) {
        if (each.type == MsgType::EarnedHearts) {
            int32_t count = 0;
            KRPropertyMap::GetInt(*each.payload, StringToken("IntValue"), count);
            paid += static_cast<uint32_t>(count);
        }
    }
    EXPECT_EQ(heartsTotal(), before + paid);
    EXPECT_EQ(counter(), std::to_string(before + paid) + " {id:UI_HEARTS}")
        << "the tool well's heart counter";
}

TEST_F(EventRoad, AClickOnTheAnimalReachesItsResponseAtOnceAndItsTouchEndsWithTheButton) {
    SampleMouse mouse(*m_input);
    PlayerInputDevice* device = m_input->GetDevice(0);
    RoadLog road(Bus(), *m_animal, *m_dispatcher);
    HoldClock();
    // The dummy display may take the focus, and the held button with it, between frames: the
    // press is tried again then.
    bool keyPressed = false;
    bool actionPressed = false;
    for (int32_t attempt = 0; attempt < 4 && Mode() != 13; ++attempt) {
        float x = 0.0f;
        float y = 0.0f;
        if (mouse.IsHeld()) {
            mouse.Release();
            Frame();
        }
        mouse.Refocus();
        ASSERT_TRUE(BodyOnScreen(x, y)) << "the animal is not in view";
        mouse.MoveTo(x, y);
        Frame();
        road.heard.clear();
        mouse.Press();
        // The window's button is player 0's key 256 and the action button before any frame.
        keyPressed = device->WasPressed(kInputKeyLeftMouse);
        actionPressed =
            m_input->GetActionButtons().WasPressed(InputConfiguration::kActionButton, *device);
        Frame();
    }
    ASSERT_EQ(Mode(), 13) << "the press did not start a touch";
    EXPECT_TRUE(keyPressed);
    EXPECT_TRUE(actionPressed);

    // The animal's response to the press: "TouchObject" with the interaction's map, then
    // "TriggerInteraction" naming the animal's own "PlayerClick", whose response tells the
    // animal's mind it was clicked ("PlayerClickedGeneral"), on which the mind raises its
    // attention event 10 (the player touching it); then the touch's input mode. All are
    // delivered at once in the frame's input step (after the delay timer, before the sound
    // player), none queued for the next frame: the game's trigger listener, subscribed before
    // this log, runs the click through the animal's mind while the trigger is delivered, so the
    // click and the attention event reach this log before the trigger does.
    const std::vector<int32_t> pressRoad = {MsgType::TouchObject, MsgType::AttentionEventGenerated,
                                            MsgType::PlayerClickedGeneral,
                                            MsgType::TriggerInteraction, MsgType::SetInputMode};
    EXPECT_EQ(road.FirstOrder(pressRoad, 10), pressRoad);
    for (const RoadLog::Heard& each : road.heard) {
        if (std::find(pressRoad.begin(), pressRoad.end(), each.type) != pressRoad.end() &&
            (each.type != MsgType::AttentionEventGenerated || each.attention == 10)) {
            EXPECT_EQ(each.afterStep, "delaytimer") << each.type;
        }
    }
    const RoadLog::Heard* touch = road.First(MsgType::TouchObject);
    ASSERT_NE(touch, nullptr);
    const RoadLog::Heard* interaction = road.First(MsgType::TriggerInteraction);
    ASSERT_TRUE(interaction != nullptr && interaction->payload != nullptr);
    StringToken named;
    StringToken action;
    KRPropertyMap::GetStringToken(*interaction->payload, StringToken("Name"), named);
    KRPropertyMap::GetStringToken(*interaction->payload, StringToken("StringTokenValue"), action);
    EXPECT_EQ(named, m_animal->GetName());
    EXPECT_EQ(action, StringToken("PlayerClick"));
    const RoadLog::Heard* clicked = road.First(MsgType::PlayerClickedGeneral);
    ASSERT_TRUE(clicked != nullptr && clicked->payload != nullptr);
    int32_t clicker = -1;
    EXPECT_TRUE(KRPropertyMap::GetInt(*clicked->payload, StringToken("PlayerID"), clicker));
    EXPECT_EQ(clicker, 0);
    const KRPropertyMap* map = touch->payload.Get();
    ASSERT_NE(map, nullptr);
    int32_t player = -1;
    uint32_t guid = 0;
    EXPECT_TRUE(KRPropertyMap::GetInt(*map, StringToken("PlayerID"), player));
    EXPECT_EQ(player, 0);
    EXPECT_TRUE(KRPropertyMap::GetGuid(*map, StringToken("GUID"), guid));
    EXPECT_EQ(guid, m_animal->GetGUID());
    const Matrix44* click = KRPropertyMap::FindValue<Matrix44>(*map, StringToken("ClickTransform"));
    ASSERT_NE(click, nullptr);
    Vector3 animal;
    m_animal->GetPosition(animal.x, animal.y, animal.z);
    EXPECT_LT(Vector3Length(Vector3{click->At(3, 0), click->At(3, 1), click->At(3, 2)} - animal),
              2.0f)
        << "the click landed on the animal";

    // Letting go within the click's time: the click's response shows the touch where it landed,
    // and the touch ends back in the hand's mode.
    road.heard.clear();
    mouse.Release();
    EXPECT_TRUE(device->WasReleased(kInputKeyLeftMouse));
    Frame();
    Frame();
    EXPECT_EQ(Mode(), 2);
    const RoadLog::Heard* ended = road.First(MsgType::TouchEnded);
    ASSERT_NE(ended, nullptr);
    const RoadLog::Heard* shown = road.First(MsgType::ParticleTriggerAtTransformEvent);
    ASSERT_NE(shown, nullptr) << "the click's response did not run";
    EXPECT_EQ(shown->name, "particles/Impact_Touch.psys");

    // A data file or a movie names the same response by the animal's name.
    road.heard.clear();
    KRIntrusivePointer<KRPropertyMap> trigger(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*trigger, StringToken("Name"), StringToken("SampleAnimal"));
    KRPropertyMap::SetStringToken(*trigger, StringToken("StringTokenValue"),
                                  StringToken("ActionButtonClick"));
    KRIntrusivePointer<KRMessage> triggered(
        new KRPropertyMapMessage(MsgType::TriggerInteraction, trigger.Get()));
    Bus()->Send(triggered.Get());
    EXPECT_NE(road.First(MsgType::ParticleTriggerAtTransformEvent), nullptr)
        << "\"TriggerInteraction\" did not reach the animal's response";
}

// The park's own sounds off while it lives: its emitters (the birds' calls too) and the music.
class SilencedPark {
public:
    SilencedPark(WwiseSoundSystem& sound, SoundEmitterManager& emitters) : m_sound(sound) {
        for (const auto& [groupName, group] : emitters.GetGroups()) {
            for (const auto& [name, emitter] : group) {
                if (emitter->IsActive()) {
                    emitter->SetActive(false);
                    m_off.push_back(emitter.get());
                }
            }
        }
        m_sound.MuteMusic(true);
        m_sound.StopAll();
    }
    ~SilencedPark() {
        m_sound.MuteMusic(false);
        for (SoundEmitter* emitter : m_off) {
            emitter->SetActive(true);
        }
    }
    SilencedPark(const SilencedPark&) = delete;
    SilencedPark& operator=(const SilencedPark&) = delete;

    // What the loopback device renders next, as the energy of a fifth of a second; the calls
    // made since the last listen are handed to the device first.
    double Listen() {
        m_sound.GetEngine()->RenderAudio();
        std::vector<float> samples(2 * 9600, 0.0f);
        if (m_sound.GetEngine()->RenderSamples(samples.data(), 9600) != 9600u) {
            return 0.0;
        }
        double energy = 0.0;
        for (const float sample : samples) {
            energy += static_cast<double>(sample) * sample;
        }
        return energy;
    }

private:
    WwiseSoundSystem& m_sound;
    std::vector<SoundEmitter*> m_off;
};

TEST_F(EventRoad, ABehaviourEventComesBackFromTheGraphAsTheAnimalsSoundAndIsHeard) {
    auto* sound = dynamic_cast<WwiseSoundSystem*>(Game()->GetSoundSystem());
    SoundEmitterManager* emitters = Game()->GetSoundEmitters();
    ASSERT_TRUE(sound != nullptr && emitters != nullptr);
    ASSERT_EQ(sound->GetEngine()->Output(), amv::sound::OutputKind::Loopback);
    SilencedPark park(*sound, *emitters);

    // The behaviour character hands the event to the graph; the walk's own events come back
    // out through the prefix dispatch as the animal's footsteps, played on its emitter.
    RoadLog road(Bus(), *m_animal, *m_dispatcher);
    const auto tell = [this](int32_t type, const std::string& text) {
        StringTokenMessage message(type, StringToken(text.c_str()));
        Bus()->SendToTarget(static_cast<int32_t>(m_animal->GetGUID()), &message);
    };
    const Matrix44& facing = m_animal->GetWorldMatrix();
    tell(MsgType::SetBehaviorVar,
         "TargetX " + std::to_string(facing.At(3, 0) + facing.At(2, 0) * 1000.0f));
    tell(MsgType::SetBehaviorVar,
         "TargetZ " + std::to_string(facing.At(3, 2) + facing.At(2, 2) * 1000.0f));
    tell(MsgType::SendBehaviorEvent, "StartWalk");
    // Each frame starts from silence, so that what is heard after a frame is that frame's
    // own; a footstep's frame is heard against the frame before it. The first step is left
    // out: the walk's start may speak in its frame.
    HoldClock();
    const auto steps = [&road] { return road.Types({MsgType::PlaySoundFromEntity}).size(); };
    double heard = 0.0;
    double before = 0.0;
    for (int32_t frame = 0; frame < 150 && steps() < 2; ++frame) {
        sound->StopAll();
        park.Listen();
        Frame();
        before = std::exchange(heard, park.Listen());
    }
    tell(MsgType::SendBehaviorEvent, "StopWalk");
    ReleaseClock();
    RunGameSeconds(2.0f, [] { return false; });
    const RoadLog::Heard* step = road.First(MsgType::PlaySoundFromEntity);
    ASSERT_NE(step, nullptr) << "the walk made no sound";
    EXPECT_EQ(step->name, "Footstep");
    EXPECT_GT(heard, before + 1e-3) << "the footstep is not heard";

    // Its emitter follows the animal through the sound attachment's attach point (the entity
    // itself: the attachment names no point), facing the animal's forward axis. The
    // attachments are placed before the animal moves in a frame.
    const Matrix44 placed = m_animal->GetWorldMatrix();
    Frame();
    const std::string emitterName = "Voice-Vocal-" + std::to_string(m_animal->GetGUID());
    const SoundEmitter* emitter = emitters->FindEmitter(StringToken(emitterName.c_str()));
    ASSERT_NE(emitter, nullptr);
    for (int32_t axis = 0; axis < 3; ++axis) {
        const float position[] = {emitter->GetPosition().x, emitter->GetPosition().y,
                                  emitter->GetPosition().z};
        const float direction[] = {emitter->GetDirection().x, emitter->GetDirection().y,
                                   emitter->GetDirection().z};
        EXPECT_NEAR(position[axis], placed.At(3, axis), 1e-3f) << axis;
        EXPECT_NEAR(direction[axis], placed.At(2, axis), 1e-3f) << axis;
    }
}

} // namespace
