#include "animation/events/BehaviorAIEventTranslator.h"
#include "animation/events/BehaviorEventDispatcher.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "messages/EntityNameValueMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/SoundMessages.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "world/ParticleService.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Serves both as the id inside the handle and as the target key that RecordingBus recognizes. The
// expected lines spell it out as 42, so a new value has to be carried into those strings too.
constexpr int32_t kAnimal = 42;

// Keeps the low byte of each UTF-16 unit, which is exact for ASCII alone: U+00C9 would come out as
// the single byte C9, not as UTF-8. Null gives an empty string.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        out.push_back(static_cast<char>(*text));
    }
    return out;
}

// A token without text may hand back null, from which a std::string must not be built. In a
// record, null and empty text therefore look the same.
std::string Text(const StringToken& token) {
    return token.CStr() != nullptr ? token.CStr() : "";
}

std::string TypeName(int32_t type) {
    struct Named {
        const int32_t* type;
        const char* name;
    };
    // The table holds addresses, so the ids are read at each call rather than copied when this
    // static is first initialized. A type missing here still gets a record, as "type" and its
    // number.
    static const Named kNames[] = {
        {&MsgType::GoBackLocomotionTriggered, "GoBackLocomotionTriggered"},
        {&MsgType::PlaySoundFromEntity, "PlaySoundFromEntity"},
        {&MsgType::GamePhysics, "GamePhysics"},
        {&MsgType::CameraRequest, "CameraRequest"},
        {&MsgType::ParticleAttachEvent, "ParticleAttachEvent"},
        {&MsgType::ParticleTriggerEvent, "ParticleTriggerEvent"},
        {&MsgType::ExitGrooming, "ExitGrooming"},
        {&MsgType::FoodAboutToBeEaten, "FoodAboutToBeEaten"},
        {&MsgType::SetEntityDirtLevel, "SetEntityDirtLevel"},
        {&MsgType::EnableAttentionTargetTracking, "EnableAttentionTargetTracking"},
        {&MsgType::MMInitiateCamera, "MMInitiateCamera"},
        {&MsgType::TriggerObjectReaction, "TriggerObjectReaction"},
        {&MsgType::BroadcastDynamicBoolVarChange, "BroadcastDynamicBoolVarChange"},
        {&MsgType::AnimalShakingToy, "AnimalShakingToy"},
        {&MsgType::ReadyBehaviorState, "ReadyBehaviorState"},
        {&MsgType::PathComplete, "PathComplete"},
    };
    for (const Named& named : kNames) {
        if (*named.type == type) {
            return named.name;
        }
    }
    return "type " + std::to_string(type);
}

// What a message says, class by class: "<type> <to animal|to all> <fields>".
std::string Describe(KRMessage* message, const char* delivery) {
    std::string out = TypeName(message->GetTypeId()) + " " + delivery;
    // The first cast that succeeds decides the fields, so a class derived from another one in this
    // chain has to be tested before its base. A message that fits no branch keeps just its type
    // and delivery, as in "ExitGrooming to animal".
    if (auto* sound = dynamic_cast<PlaySoundFromEntityMessage*>(message)) {
        out += " sound=" + Text(sound->GetSoundName()) + " second=" + Text(sound->GetSecondName()) +
               " value=" + std::to_string(sound->GetOption());
    } else if (auto* named = dynamic_cast<EntityNameValueMessage*>(message)) {
        // std::to_string prints a floating-point value with six decimals, which is why the camera
        // case expects 0.500000 for "@0.5".
        out += " entity=" + std::to_string(named->GetEntity().GetId()) +
               " name=" + Text(named->GetName()) + " value=" + std::to_string(named->GetValue());
    } else if (auto* attach = dynamic_cast<ParticleAttachRequest*>(message)) {
        out += " guid=" + std::to_string(attach->GetGUID()) +
               " point=" + Text(attach->GetAttachPoint()) +
               " system=" + Narrow(attach->GetSystem().CStr()) +
               " start=" + (attach->IsStoppable() ? "1" : "0");
    } else if (auto* trigger = dynamic_cast<ParticleTriggerEventMessage*>(message)) {
        const KRPropertyMap& payload = *trigger->GetPayload();
        // The null default tells a missing key from an empty value: a missing one prints "?",
        // while a bone that is present but empty prints nothing after "bone=".
        const int32_t* guid = payload.GetValueOrDefault<int32_t>("GUID", nullptr);
        const StringToken* bone = payload.GetValueOrDefault<StringToken>("BoneName", nullptr);
        const UnicodeStringToken* system =
            payload.GetValueOrDefault<UnicodeStringToken>("ParticleSystem", nullptr);
        out += " guid=" + (guid != nullptr ? std::to_string(*guid) : std::string("?")) +
               " bone=" + (bone != nullptr ? Text(*bone) : "?") +
               " system=" + (system != nullptr ? Narrow(system->CStr()) : "?");
    } else if (auto* value = dynamic_cast<IntMessage*>(message)) {
        out += " int=" + std::to_string(value->GetValue());
    } else if (auto* flag = dynamic_cast<BoolMessage*>(message)) {
        out += std::string(" bool=") + (flag->GetValue() ? "true" : "false");
    } else if (auto* mapped = dynamic_cast<KRPropertyMapMessage*>(message)) {
        const KRPropertyMap& payload = *mapped->GetPayload();
        // The keys are optional and are written in this fixed order, whatever order the sender set
        // them in.
        if (const EntityHandle* first =
                payload.GetValueOrDefault<EntityHandle>("FirstEntity", nullptr)) {
            out += " FirstEntity=" + std::to_string(first->GetId());
        }
        if (const StringToken* var = payload.GetValueOrDefault<StringToken>("VarToSet", nullptr)) {
            out += " VarToSet=" + Text(*var);
        }
        // The pointer is tested, not the bool, so a stored false is still recorded; the
        // FeederGoingDown case depends on that.
        if (const bool* on = payload.GetValueOrDefault<bool>("VarValueBool", nullptr)) {
            out += std::string(" VarValueBool=") + (*on ? "true" : "false");
        }
    }
    return out;
}

// The bus as the listeners hear it: every message with its delivery and fields.
class RecordingBus final : public KRMessageManager {
public:
    bool Send(KRMessage* message) override {
        // The message is turned into text at once, so nothing here refers to it after the call
        // returns.
        heard.push_back(Describe(message, "to all"));
        return true;
    }
    bool SendToTarget(int32_t targetKey, KRMessage* message) override {
        heard.push_back(Describe(message, targetKey == kAnimal ? "to animal" : "to other"));
        return true;
    }
    // Both delivery routes append here, so the order between broadcast and targeted messages is
    // kept as well.
    std::vector<std::string> heard;
};

EntityHandle Animal() {
    EntityHandle handle;
    handle.Assign(kAnimal, nullptr);
    return handle;
}

// An empty heard list is a real expectation: the batch must send nothing. Each batch needs at
// least one name, since the first one labels a failure.
struct DispatchCase {
    std::vector<const char*> names; // one batch, after a filter reset
    std::vector<std::string> heard;
};

// The sound cases show how the text after the first four characters is split. "Footstep" has no
// underscore and is the sound itself. In "Roar_#3" the part before the underscore becomes the
// second name and "#3" the value, leaving the sound empty. "NULL" in front leaves the second name
// empty.
TEST(BehaviorEventDispatchTest, NamesBecomeTheMessagesOfTheirPrefix) {
    const std::vector<DispatchCase> cases = {
        {{"GoBackLocomotion"}, {"GoBackLocomotionTriggered to animal"}},
        // Only the exact name; more text behind it holds no prefix.
        {{"GoBackLocomotionNow"}, {}},
        {{"SFX_NULL_Stop_Tiger_StopNow"},
         {"PlaySoundFromEntity to animal sound=Stop_Tiger_StopNow second= value=0"}},
        {{"SFX_Footstep"}, {"PlaySoundFromEntity to animal sound=Footstep second= value=0"}},
        {{"SFX_Roar_#3"}, {"PlaySoundFromEntity to animal sound= second=Roar value=3"}},
        {{"SFX_#7"}, {"PlaySoundFromEntity to animal sound= second= value=7"}},
        {{"SFX_Roar_#-4"}, {"PlaySoundFromEntity to animal sound= second=Roar value=0"}},
        {{"SFX_Roar_#2.9"}, {"PlaySoundFromEntity to animal sound= second=Roar value=2"}},
        {{"SFX_Roar_#"}, {"PlaySoundFromEntity to animal sound= second=Roar value=0"}},
        {{"SFX_Roar_#x1"}, {"PlaySoundFromEntity to animal sound= second=Roar value=0"}},
        // A number past 32 bits is held at the largest one.
        {{"SFX_Roar_#99999999999999999999"},
         {"PlaySoundFromEntity to animal sound= second=Roar value=2147483647"}},
        {{"SFX_Roar_#4294967297"},
         {"PlaySoundFromEntity to animal sound= second=Roar value=2147483647"}},
        // "SFX_" wins over "PHY_", and the first four characters go whatever they were.
        {{"PHY_SFX_Splash"}, {"PlaySoundFromEntity to animal sound=Splash second=SFX value=0"}},
        {{"PHY_ProxyOff"}, {"GamePhysics to animal entity=42 name=ProxyOff value=0.000000"}},
        {{"SAT_ExitGrooming"}, {"ExitGrooming to animal"}},
        {{"SAT_FoodEaten"}, {"FoodAboutToBeEaten to animal"}},
        {{"PRTA_Sparks@Head"},
         {"ParticleAttachEvent to all guid=42 point=Head system=particles/Sparks.psys start=1"}},
        {{"PRT_Footsteps/DirtPuff@FrontLeftFoot"},
         {"ParticleTriggerEvent to all guid=42 bone=FrontLeftFoot "
          "system=particles/Footsteps/DirtPuff.psys"}},
        // Empty pieces are skipped: the bone names the system.
        {{"PRT_@Spine"}, {"ParticleTriggerEvent to all guid=42 bone= system=particles/Spine.psys"}},
        {{"PRT_@@"}, {}},
        {{"CAM_Orbit@0.5"}, {"CameraRequest to all entity=42 name=Orbit value=0.500000"}},
        {{"CAM_Orbit"}, {}},
        {{"Nothing", "sfx_lower", ""}, {}},
        // Within one reset the first two distinct sounds play once; later ones every time.
        {{"SFX_A", "SFX_B", "SFX_C", "SFX_A", "SFX_C"},
         {"PlaySoundFromEntity to animal sound=A second= value=0",
          "PlaySoundFromEntity to animal sound=B second= value=0",
          "PlaySoundFromEntity to animal sound=C second= value=0",
          "PlaySoundFromEntity to animal sound=C second= value=0"}},
    };
    for (const DispatchCase& c : cases) {
        // A new bus and dispatcher for each case keep remembered sounds and earlier records out of
        // the next one.
        RecordingBus bus;
        KRBehaviorEventDispatcher dispatcher(&bus);
        dispatcher.ResetSoundFilter();
        for (const char* name : c.names) {
            dispatcher.DispatchEvent(name, Animal());
        }
        // Compares the whole list, so an extra, missing or reordered message fails. In the last
        // batch A and B fill the memory, C plays without being remembered, the second A is dropped
        // and the second C plays again: five names, four messages.
        EXPECT_EQ(bus.heard, c.heard) << c.names.front();
    }
}

// Event names are UTF-8 text: a particle system named beyond ASCII is asked for by that name.
TEST(BehaviorEventDispatchTest, AParticleNameBeyondAsciiKeepsItsLetters) {
    // Keeps the tokens themselves, because Describe would narrow the system name and lose the
    // accented letter. Overriding Send is enough, as both particle messages go to all.
    struct Heard final : KRMessageManager {
        bool Send(KRMessage* message) override {
            if (auto* trigger = dynamic_cast<ParticleTriggerEventMessage*>(message)) {
                const KRPropertyMap& payload = *trigger->GetPayload();
                system = *payload.GetValueOrDefault<UnicodeStringToken>("ParticleSystem", nullptr);
                bone = *payload.GetValueOrDefault<StringToken>("BoneName", nullptr);
            } else if (auto* attach = dynamic_cast<ParticleAttachRequest*>(message)) {
                system = attach->GetSystem();
                bone = attach->GetAttachPoint();
            }
            return true;
        }
        UnicodeStringToken system;
        StringToken bone;
    } bus;
    KRBehaviorEventDispatcher dispatcher(&bus);
    // The escapes are the UTF-8 bytes of U+00C9 and U+00EA. A hex escape runs on through every hex
    // digit after it, so these end properly because "t" is not one; a letter from a to f there
    // would be swallowed.
    for (const char* name :
         {"PRT_\xC3\x89tincelle@T\xC3\xAAte", "PRTA_\xC3\x89tincelle@T\xC3\xAAte"}) {
        SCOPED_TRACE(name);
        // Cleared so that the second name cannot pass on the system left by the first.
        bus.system = UnicodeStringToken();
        dispatcher.DispatchEvent(name, Animal());
        // The two bytes C3 89 must arrive as the one UTF-16 unit 00C9, while the bone below stays
        // in UTF-8.
        EXPECT_EQ(std::u16string(bus.system.CStr()), u"particles/\u00C9tincelle.psys");
        EXPECT_EQ(Text(bus.bone), "T\xC3\xAAte");
    }
}

TEST(BehaviorEventDispatchTest, ResetLetsRememberedSoundsPlayAgain) {
    RecordingBus bus;
    KRBehaviorEventDispatcher dispatcher(&bus);
    dispatcher.ResetSoundFilter();
    dispatcher.DispatchEvent("SFX_Step", Animal());
    dispatcher.DispatchEvent("SFX_Step", Animal());
    // The counts in this test are running totals: the repeated step added nothing, and after the
    // reset it adds one more.
    EXPECT_EQ(bus.heard.size(), 1u);
    dispatcher.ResetSoundFilter();
    dispatcher.DispatchEvent("SFX_Step", Animal());
    EXPECT_EQ(bus.heard.size(), 2u);
    // A name longer than any buffer is remembered whole.
    const std::string longName = "SFX_" + std::string(2000, 'x');
    // Since the last reset the step holds the first of the two remembered places and this name
    // takes the second. Another distinct sound played before it would leave it unremembered, and
    // its repeat would be heard too.
    dispatcher.DispatchEvent(longName.c_str(), Animal());
    dispatcher.DispatchEvent(longName.c_str(), Animal());
    EXPECT_EQ(bus.heard.size(), 3u);
    dispatcher.DispatchEvent(nullptr, Animal());
    EXPECT_EQ(bus.heard.size(), 3u);
}

// The text is read as a floating-point number, exponents included. 1e400 is beyond a double's
// range and ends at the upper limit, while 1e-400 falls to 0. Nan compares false with any limit,
// so clamping by comparison alone would not catch it.
TEST(BehaviorEventDispatchTest, SoundValuesAreClampedToThirtyTwoBits) {
    EXPECT_EQ(KRBehaviorEventDispatcher::ParseSoundValue("12"), 12);
    EXPECT_EQ(KRBehaviorEventDispatcher::ParseSoundValue("2147483647"), INT_MAX);
    EXPECT_EQ(KRBehaviorEventDispatcher::ParseSoundValue("2147483648"), INT_MAX);
    EXPECT_EQ(KRBehaviorEventDispatcher::ParseSoundValue("1e400"), INT_MAX);
    EXPECT_EQ(KRBehaviorEventDispatcher::ParseSoundValue("1e-400"), 0);
    EXPECT_EQ(KRBehaviorEventDispatcher::ParseSoundValue("nan"), 0);
    EXPECT_EQ(KRBehaviorEventDispatcher::ParseSoundValue(""), 0);
}

// One string is enough because each word tested here causes at most one message.
struct WordCase {
    const char* word;
    std::string heard; // empty: nothing
};

TEST(BehaviorEventDispatchTest, AIWordsBecomeTheAIsMessages) {
    // Pins the size of the translator's vocabulary, so adding or removing a word means changing
    // this number. The cases below try just some of the words.
    EXPECT_EQ(KRBehaviorAIEventTranslator::WordCount(), 39);
    const WordCase cases[] = {
        {"ExitGrooming", "ExitGrooming to animal"},
        {"FoodEaten", "FoodAboutToBeEaten to animal"},
        {"EntityClean", "SetEntityDirtLevel to animal int=0"},
        {"HeadlookOff", "EnableAttentionTargetTracking to animal bool=false"},
        {"HeadlookOn", "EnableAttentionTargetTracking to animal bool=true"},
        {"PathComplete", "PathComplete to animal"},
        {"ReadyState", "ReadyBehaviorState to animal"},
        {"MMInitiateCameraEvent", "MMInitiateCamera to all"},
        {"TriggerObjectReaction", "TriggerObjectReaction to all FirstEntity=42"},
        {"FeederGoingUp",
         "BroadcastDynamicBoolVarChange to all VarToSet=FeederIsUp VarValueBool=true"},
        {"FeederGoingDown",
         "BroadcastDynamicBoolVarChange to all VarToSet=FeederIsUp VarValueBool=false"},
        {"ShakeToy", "AnimalShakingToy to animal"},
        {"pathcomplete", ""},
        {"FoodAboutToBeEaten", ""},
        {"", ""},
    };
    for (const WordCase& c : cases) {
        RecordingBus bus;
        KRBehaviorAIEventTranslator translator(&bus);
        translator.TranslateEvent(StringToken(c.word), Animal());
        // An empty expectation has to become an empty list; a list holding one empty string would
        // not equal a bus that heard nothing.
        const std::vector<std::string> expected =
            c.heard.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.heard};
        EXPECT_EQ(bus.heard, expected) << c.word;
    }
}

} // namespace
