/*
 * Drives one animal's share of the tool-well panel by sending GUI actions to the panel movie, and
 * publishes day or night to the animal's behaviour graph. The constructor builds the action maps
 * once and keeps their argument lists; later code overwrites the arguments in place and sends the
 * same maps again. Messages mostly change flags, and Update reads those flags each frame to decide
 * what to send. The day last announced is stored apart from the day last published, so a challenge
 * or a forced time can make the two differ for a while.
 */
#include "ai/panel/ToolWellPanelController.h"

#include "ai/care/ThoughtBubbleController.h"
#include "core/math/Vector3.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"

using namespace rule_description;

namespace {

const StringToken kPanelMovie("ToolWellPanel");
const StringToken kPanelKeyAction("GUIActionToForce");
const StringToken kPanelKeyParameters("GUIActionToForceParameters");
const StringToken kPanelKeyIsDay("IsDay");

// The argument list's value at index, written in place.
template <typename Value>
void Write(KRPropertyVector& list, int32_t index, auto value) {
    KRPropertyValueRef* holder = list.HolderAt(index);
    // An absent holder or a value of another type is skipped silently, so Value must match the
    // type the list was built with at this index.
    if (auto* typed = holder != nullptr ? dynamic_cast<Value*>(holder->GetValue()) : nullptr) {
        typed->Payload() = value;
    }
}

// An action map naming the action, over a new argument list of the given types, all zero.
KRIntrusivePointer<KRPropertyMap> MakeAction(const char* name, std::initializer_list<int32_t> types,
                                             KRIntrusivePointer<KRPropertyVector>& args) {
    KRIntrusivePointer<KRPropertyMap> action(new KRPropertyMap());
    args = KRIntrusivePointer<KRPropertyVector>(new KRPropertyVector());
    for (const int32_t type : types) {
        // Every type other than Int gets a float value, so the type list must hold only Int and
        // Float.
        KRPropertyValue* value = type == KRPropertyType::Int
                                     ? static_cast<KRPropertyValue*>(new IntPropertyValue(0))
                                     : new FloatPropertyValue(0.0f);
        args->AppendValue(type, KRPropertyValueRef::Make(value));
    }
    KRPropertyMap::SetStringToken(*action, kPanelKeyAction, StringToken(name));
    // The action is given the same list the caller receives in args; later writes through args
    // rely on that to reach the action without rebuilding it.
    KRPropertyMap::SetObject(*action, kPanelKeyParameters, args.Get());
    return action;
}

// The panel's code of the table's top need: Play 0, Hunger 1, Rest 2; -1 for anything else.
int32_t TopNeedCode(int32_t topNeed) {
    switch (topNeed) {
    case 2:
        return 0;
    case 1:
        return 1;
    case 3:
        return 2;
    default:
        return -1;
    }
}

} // namespace

TimeOfDayTracker::TimeOfDayTracker(KRMessageManager* messages) : KRUListener(messages) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::TimeOfDayChange, this);
    }
}

void TimeOfDayTracker::OnMessage(KRMessage* message) {
    // The cast also turns a null message into a null flag, so the test below covers both.
    const auto* flag = dynamic_cast<const BoolMessage*>(message);
    if (flag != nullptr && flag->GetTypeId() == MsgType::TimeOfDayChange) {
        m_night = !flag->GetValue();
    }
}

ToolWellPanelController::ToolWellPanelController(KRMessageManager* messages, uint32_t owner,
                                                 const EntityHandle& animal, int32_t animalId,
                                                 IKRPropertyContainer* table,
                                                 IBehaviorComponent* behavior,
                                                 const ToolWellPanelServices& services)
    : KRController(messages, owner), m_services(services), m_animal(animal), m_animalId(animalId),
      m_table(table), m_behavior(behavior) {
    constexpr int32_t I = KRPropertyType::Int;
    constexpr int32_t F = KRPropertyType::Float;
    // Slot 0 is the animal's id, slots 1 to 8 are the floats and slot 9 is the top need's code.
    // Update writes by these positions, so a change to the type list must be matched there.
    m_trust = MakeAction("showTrustLevel", {I, F, F, F, F, F, F, F, F, I}, m_trustArgs);
    m_show = MakeAction("showMagicMomentOverlay", {I, F, F, I}, m_showArgs);
    m_hide = MakeAction("hideMagicMomentOverlay", {I}, m_hideArgs);
    // The id is written once here; later writes start at slot 1 or above and leave it alone.
    for (KRPropertyVector* args : {m_trustArgs.Get(), m_showArgs.Get(), m_hideArgs.Get()}) {
        Write<IntPropertyValue>(*args, 0, m_animalId);
    }

    // The starting state has to be asked for, because the messages report only changes: a panel
    // made at night would otherwise show day until the next one.
    m_day = m_services.timeOfDay == nullptr || !m_services.timeOfDay->IsNight();
    PublishDay(m_day);

    if (messages != nullptr) {
        // These are heard whichever animal they concern, so a challenge starting hides the overlay
        // of every panel that is showing one. The second group is subscribed under this animal's
        // id.
        for (const int32_t type :
             {MsgType::ShowTrustDisplay, MsgType::StartChallengeTask, MsgType::ChallengeComplete,
              MsgType::RestartChallengeTask, MsgType::QuitChallengeTask, MsgType::TimeOfDayChange,
              MsgType::ForceTimeOfDay, MsgType::SetVariable}) {
            messages->Subscribe(type, Listener());
        }
        for (const int32_t type : {MsgType::WaitForPlayer, MsgType::PlayerAccept,
                                   MsgType::PlayerDecline, MsgType::EntityBuiltOn}) {
            messages->SubscribeTarget(m_animalId, type, Listener());
        }
    }
    // The speed is handed to the graph once, at construction; a later change in the table does not
    // reach it from here. The table's key and the graph's differ in the case of their first
    // letter.
    if (m_behavior != nullptr) {
        float speed = 1.0f;
        if (m_table != nullptr) {
            speed = ReadFloat(*m_table, StringToken("personalitySpeed"), 1.0f);
        }
        m_behavior->SetFloat(StringToken("PersonalitySpeed"), speed);
    }
}

ToolWellPanelController::~ToolWellPanelController() {
    // Keeps the movie from being left with the overlay of an animal whose panel is gone.
    HideOverlay();
}

void ToolWellPanelController::PublishDay(bool day) {
    if (m_behavior != nullptr) {
        m_behavior->SetInt(kPanelKeyIsDay, day ? 1 : 0);
    }
}

void ToolWellPanelController::Send(KRPropertyMap& action) {
    if (KRMessageManager* messages = Messages()) {
        KRIntrusivePointer<KRGUIMessage> message(
            new KRGUIMessage(MsgType::ForceGUIAction, kPanelMovie, &action));
        messages->Send(message.Get());
    }
}

void ToolWellPanelController::HideOverlay() {
    if (m_overlayShown) {
        // Cleared before sending, so repeated calls, or one made in response to the send, do not
        // send a second hide.
        m_overlayShown = false;
        Send(*m_hide);
    }
}

float ToolWellPanelController::Value(const char* key) const {
    return m_table != nullptr ? ReadFloat(*m_table, StringToken(key), 0.0f) : 0.0f;
}

void ToolWellPanelController::Update() {
    // Being in water is not enough: the animal must also have "allowMagicMomentsInWater" set to
    // false, since a missing value counts as allowed.
    if (m_overlayShown && m_table != nullptr && ReadBool(*m_table, StringToken("InWater"), false) &&
        !ReadBool(*m_table, StringToken("allowMagicMomentsInWater"), true)) {
        HideOverlay();
    }
    if (!m_overlayShown && !m_trustDisplay) {
        return;
    }
    // Both coordinates stay 0 when the animal's handle no longer resolves.
    float uv[2] = {0.0f, 0.0f};
    if (Entity* entity = m_animal.Get(); entity != nullptr && m_services.projection != nullptr) {
        Vector3 point;
        entity->GetPosition(point.x, point.y, point.z);
        // Raises the projected point above the entity's position: an animal at height 1.0 is
        // projected from 1.25.
        point.y += kRaise;
        m_services.projection->ProjectToScreenUV(point, uv);
    }
    if (!m_trustDisplay) {
        return;
    }
    KRPropertyVector& args = *m_trustArgs;
    // The order here is the order of slots 1 to 8: index 0, the trust baseline, goes to slot 1,
    // and index 7, the rest need, to slot 8.
    const float values[] = {
        Value("TrustBaseline"), Value("Trust"),      Value("Energy"),  uv[0], uv[1],
        Value("PlayNeed"),      Value("HungerNeed"), Value("RestNeed")};
    for (int32_t i = 0; i < 8; ++i) {
        Write<FloatPropertyValue>(args, i + 1, values[i]);
    }
    const int32_t code =
        TopNeedCode(m_table != nullptr ? ReadInt(*m_table, StringToken("TopNeed"), 0) : 0);
    // Without a top need the slot keeps its last code. After "TopNeed" 3 has sent 2, a "TopNeed"
    // of 0 still sends 2; before any need was written the slot holds its initial 0.
    if (code >= 0) {
        Write<IntPropertyValue>(args, 9, code);
    }
    Send(*m_trust);
}

void ToolWellPanelController::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // Both payload kinds are tried up front and are null when the message is of another kind; each
    // branch checks the one it uses.
    const auto* flag = dynamic_cast<const BoolMessage*>(message);
    const auto* mapMessage = dynamic_cast<const KRPropertyMapMessage*>(message);
    const KRPropertyMap* map = mapMessage != nullptr ? mapMessage->GetPayload() : nullptr;
    if (type == MsgType::ShowTrustDisplay) {
        if (flag != nullptr) {
            m_trustDisplay = flag->GetValue();
        }
    } else if (type == MsgType::PlayerAccept || type == MsgType::PlayerDecline ||
               type == MsgType::EntityBuiltOn || type == MsgType::StartChallengeTask ||
               type == MsgType::ChallengeComplete || type == MsgType::RestartChallengeTask ||
               type == MsgType::QuitChallengeTask) {
        HideOverlay();
    } else if (type == MsgType::WaitForPlayer) {
        const int32_t icon =
            map != nullptr ? ReadInt(*map, StringToken("MMSolicitIconIndex"), 0) : 0;
        Write<IntPropertyValue>(*m_showArgs, 3, icon);
        m_overlayShown = true;
    } else if (type == MsgType::SetVariable) {
        // "SetVariable" can carry any variable; only "IsInChallenge" matters here.
        if (map == nullptr || ReadToken(*map, StringToken("KeyToSet"), StringToken()) !=
                                  StringToken("IsInChallenge")) {
            return;
        }
        // A message without the bool leaves the flag as it was, but the day below may still be
        // published.
        if (Has(*map, StringToken("BoolValue"))) {
            m_inChallenge = ReadBool(*map, StringToken("BoolValue"), m_inChallenge);
        }
        // Catches the graph up on changes held back during the challenge. If night falls while one
        // runs, m_day turns false but "IsDay" stays as it was; the message that clears the flag
        // then publishes 0. This also replaces a forced time of day.
        if (!m_inChallenge) {
            PublishDay(m_day);
        }
    } else if (type == MsgType::TimeOfDayChange) {
        if (flag != nullptr) {
            // Recorded even during a challenge, so that the right state is there to publish when
            // it ends.
            m_day = flag->GetValue();
            if (!m_inChallenge) {
                PublishDay(m_day);
            }
        }
    } else if (type == MsgType::ForceTimeOfDay) {
        if (flag != nullptr) {
            // Published even during a challenge and without touching m_day, so it lasts only until
            // the next publish.
            PublishDay(flag->GetValue());
        }
    }
}

std::unique_ptr<KRController> ToolWellPanelFactory::Create(KRMessageManager* messages,
                                                           const EntityHandle& animal,
                                                           IKRPropertyContainer* table) const {
    Entity* entity = animal.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    // The entity's "GUID" property takes precedence, and GetGUID is used only when it is missing.
    // The result is both the address the panel listens on and the id in its actions, so it must
    // match what senders use for this animal.
    const int32_t id =
        ReadInt(*entity, StringToken("GUID"), static_cast<int32_t>(entity->GetGUID()));
    return std::make_unique<ToolWellPanelController>(messages, m_owner, animal, id, table,
                                                     FindBehaviorComponent(entity), m_services);
}
