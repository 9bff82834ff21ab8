/*
 * Supplies the needs and energy tests with an animal, a hand-set clock and recorders.
 * FillNeedsTuning fills the family layer of a TestAnimal, the tested code works through its
 * variable table, and TableFloat and TableInt read results back. What goes out is caught in two
 * places: NeedsRecorder notes messages, and RecordingBehavior keeps the variables and events meant
 * for the behaviour graph. DescribeNeedsMessage turns messages into short texts, so a test can
 * compare a whole sequence at once.
 */
#pragma once

#include "ai/AnimalVariableTable.h"
#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/ParticleEventMessages.h"
#include "messages/SoundMessages.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/controllers/ControllerBuildingBlocks.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A frame clock whose step the test sets.
class NeedsTestClock final : public FrameClock {
public:
    NeedsTestClock() : FrameClock(&m_source, 0) {}
    // One call serves many frames: the fixtures step 0.1 s in their constructors and not again.
    void Step(float seconds) { SetDeltaTime(seconds); }

private:
    class Still final : public IFrameTimeSource {
    public:
        // This source never advances, so elapsed time has to come from Step.
        uint32_t GetMilliseconds() override { return 0; }
    };
    Still m_source;
};

// A behaviour graph that records what it is told. Variables answer only once set, or when the
// test declares them.
class RecordingBehavior final : public IBehaviorComponent {
public:
    // Looks up by the token's text. On a miss, out is left untouched, so the caller keeps the
    // value it had.
    bool GetFloat(const StringToken& name, float& out) override {
        const auto it = floats.find(name.CStr());
        if (it == floats.end()) {
            return false;
        }
        out = it->second;
        return true;
    }
    void SetFloat(const StringToken& name, float value) override { floats[name.CStr()] = value; }
    // Fails for an unset name and, while answers is false, for every name, even one that SetInt
    // has stored. GetFloat does not look at answers.
    bool GetInt(const StringToken& name, int32_t& out) override {
        const auto it = ints.find(name.CStr());
        if (it == ints.end() || !answers) {
            return false;
        }
        out = it->second;
        return true;
    }
    // Stores the value whatever answers says, so a test can still see what was written.
    void SetInt(const StringToken& name, int32_t value) override { ints[name.CStr()] = value; }
    void SetBool(const StringToken&, bool) override {}
    // Kept in order and with repeats, so an event sent twice can be told from one sent once.
    void SendEvent(const StringToken& name) override { events.emplace_back(name.CStr()); }
    void GetReferenceTransform(Matrix44& out) override { out = head; }

    std::map<std::string, float> floats;
    std::map<std::string, int32_t> ints;
    std::vector<std::string> events;
    // False: a graph without the integer variables (every read fails).
    bool answers = true;
    // RewardsTest moves this to (1, 2, 3), and the 2 comes back as "y=2.0" in its particle texts.
    Matrix44 head;
};

class SlotPerception final : public IPerceptionInfoContainer {
public:
    // Returns a pointer into the map, not a copy. It survives the adding of other types but ends
    // when its own record is erased.
    PerceptionInfo* Find(int32_t type) override {
        const auto it = records.find(type);
        return it != records.end() ? &it->second : nullptr;
    }
    std::map<int32_t, PerceptionInfo> records;
};

class NeedsReports final : public IPropertyErrorSink {
public:
    // Takes over the error sink for the object's lifetime and remembers the former one for the
    // destructor, so nested objects have to end in reverse order.
    NeedsReports() : m_previous(SetPropertyErrorSink(this)) {}
    ~NeedsReports() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* text) override { lines.emplace_back(text); }
    // Declared before m_previous, whose initialiser installs this sink, so the list already exists
    // when the first report can arrive.
    std::vector<std::string> lines;

private:
    IPropertyErrorSink* m_previous;
};

// What a message said, in a few words: the value of a value message, the emote of a sound
// property, the system and height of a particle event, the sound of a sound message, the
// hearts of "EarnedHearts".
inline std::string DescribeNeedsMessage(KRMessage& message) {
    // The first type that fits decides the text. A message that fits none gives "", which is how
    // FavoriteDiscovered appears in RewardsTest.
    if (auto* flag = dynamic_cast<BoolMessage*>(&message)) {
        return flag->GetValue() ? "true" : "false";
    }
    if (auto* number = dynamic_cast<IntMessage*>(&message)) {
        return std::to_string(number->GetValue());
    }
    if (auto* token = dynamic_cast<StringTokenMessage*>(&message)) {
        return token->GetValue().CStr();
    }
    if (auto* property = dynamic_cast<SetSoundPropertyMessage*>(&message)) {
        return std::string(property->GetPropertyName().CStr()) + " " +
               property->GetValueToken().CStr() + " " + std::to_string(property->GetValue());
    }
    if (auto* sound = dynamic_cast<PlaySoundFromEntityMessage*>(&message)) {
        return sound->FindSoundName().CStr();
    }
    if (auto* particle = dynamic_cast<ParticleTriggerAtTransformEventMessage*>(&message)) {
        static const std::pair<const char16_t*, const char*> names[] = {
            {u"particles/HeartFeedback_Low.psys", "Low"},
            {u"particles/HeartFeedback_Medium.psys", "Medium"},
            {u"particles/HeartFeedback_High.psys", "High"},
            {u"particles/Particle_animal_Favorite.psys", "Favorite"}};
        // Stays "?" for a system outside the four names, so an unexpected effect shows up in a
        // comparison instead of vanishing.
        std::string text = "?";
        for (const auto& [name, shortName] : names) {
            if (particle->GetParticleSystem() == UnicodeStringToken(name)) {
                text = shortName;
            }
        }
        char height[32];
        // Row 3 holds the translation and column 1 its y. The text starts with a space so that it
        // can follow the short name, as in "High y=2.0".
        std::snprintf(height, sizeof(height), " y=%.1f", particle->GetTransform().At(3, 1));
        return text + height;
    }
    // A property map message of whatever type id is read as hearts; one without a payload gives
    // "hearts -1". The static_cast below relies on this check.
    if (message.IsPropertyMapMessage()) {
        int32_t hearts = -1;
        KRPropertyMap* payload = static_cast<KRPropertyMapMessage&>(message).GetPayload();
        if (payload != nullptr) {
            KRPropertyMap::GetInt(*payload, StringToken("IntValue"), hearts);
        }
        return "hearts " + std::to_string(hearts);
    }
    return "";
}

// Notes every message of the types it hears, addressed or not, in order.
class NeedsRecorder final : public KRUListener {
public:
    NeedsRecorder(KRMessageManager* messages, std::vector<int32_t> types, int32_t target)
        : KRUListener(messages) {
        // Here types is the parameter, the ids to listen for; the member of the same name starts
        // empty and fills as messages arrive. Each id is subscribed twice, once for broadcasts and
        // once for messages addressed to target.
        for (const int32_t type : types) {
            messages->Subscribe(type, this);
            messages->SubscribeTarget(target, type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        // Both lists grow together, so one index means the same message in types and texts, and Of
        // relies on that. The text is made now because a sender's message on the stack is gone
        // later.
        types.push_back(message->GetTypeId());
        texts.push_back(DescribeNeedsMessage(*message));
    }
    int32_t Count(int32_t type) const {
        int32_t n = 0;
        for (const int32_t seen : types) {
            n += seen == type ? 1 : 0;
        }
        return n;
    }
    // The texts of one type, in order.
    std::vector<std::string> Of(int32_t type) const {
        std::vector<std::string> out;
        for (size_t i = 0; i < types.size(); ++i) {
            if (types[i] == type) {
                out.push_back(texts[i]);
            }
        }
        return out;
    }
    // Forgets the messages but keeps the subscriptions, so a test can call it between two steps.
    void Clear() {
        types.clear();
        texts.clear();
    }
    std::vector<int32_t> types;
    std::vector<std::string> texts;
};

// An animal as the set sees it: an entity with a behaviour graph and perception records, and
// a variable table of its own variables over a family layer the test fills.
class TestAnimal {
public:
    // Two animals given the same family share its tuning. Without one the animal gets an empty
    // map, which FillNeedsTuning then has to fill.
    explicit TestAnimal(uint32_t guid, KRPropertyMap* family = nullptr)
        : behavior(new RecordingBehavior()), perception(new SlotPerception()),
          properties(new KRPropertyMap()),
          family(family != nullptr ? family : new KRPropertyMap()) {
        KRPropertyMap::SetUnsignedIntValue(*properties, StringToken("GUID"), guid);
        KRPropertyMap::SetStringToken(*properties, StringToken("Name"), StringToken("Otter"));
        // The entity finds the graph and the perception records through these handles, while the
        // animal's own pointers let a test look into the same objects.
        properties->Set(StringToken("BehaviorComponent"),
                        BehaviorComponentValue::MakeHandle(behavior.Get()));
        properties->Set(StringToken("PerceptionInfoContainer"),
                        PerceptionContainerValue::MakeHandle(perception.Get()));
        own = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
        layers = KRIntrusivePointer<LayeredPropertyMap>(
            new LayeredPropertyMap(UnicodeStringToken(u"VariableTable"), own.Get()));
        // The bare name would mean the constructor's parameter, which may be null; the member
        // never is.
        layers->AddParent(this->family.Get());
        table = KRIntrusivePointer<AnimalVariableTable>(new AnimalVariableTable(layers.Get()));
    }
    // The entity is made on the first call, so properties set before that, such as the list from
    // Favourites, are there when it is built. Later calls return the same entity.
    Entity* Get() {
        if (entity == nullptr) {
            entity = KRIntrusivePointer<Entity>(new Entity(properties.Get()));
        }
        return entity.Get();
    }
    EntityHandle Handle() { return EntityHandle(Get(), nullptr); }
    int32_t Guid() { return static_cast<int32_t>(Get()->GetGUID()); }

    KRIntrusivePointer<RecordingBehavior> behavior;
    KRIntrusivePointer<SlotPerception> perception;
    KRIntrusivePointer<KRPropertyMap> properties;
    KRIntrusivePointer<KRPropertyMap> family;
    KRIntrusivePointer<KRPropertyMap> own;
    KRIntrusivePointer<LayeredPropertyMap> layers;
    KRIntrusivePointer<AnimalVariableTable> table;
    KRIntrusivePointer<Entity> entity;
};

// An object the animal perceives: food, a toy or a sleep point.
inline KRIntrusivePointer<Entity> MakeObject(const char16_t* description,
                                             std::vector<std::pair<const char*, float>> floats) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    // Each object made here gets the same guid, so two in one test could not be told apart by it.
    // It differs from the 77 of the animals.
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), 900);
    KRPropertyMap::SetUnicodeString(*map, StringToken("DescriptionName"),
                                    KRUnicodeString(description));
    // Only the keys given are set; for others the tested code has to use its own fallback.
    for (const auto& [key, value] : floats) {
        KRPropertyMap::SetFloat(*map, StringToken(key), value);
    }
    return KRIntrusivePointer<Entity>(new Entity(map.Get()));
}

// Every value the needs, trust and energy require, with plain tuning: drift toward 0.5 at
// 0.1 a second from 0.3, multipliers of 1, no trust or hearts from the activities.
inline void FillNeedsTuning(KRPropertyMap& family) {
    // The trust and energy rates carry their sign: a down rate of -0.1 over a step of 0.1 s lowers
    // the value by 0.01.
    const std::pair<const char*, float> values[] = {
        {"HungerNeed", 0.0f},
        {"PlayNeed", 0.0f},
        {"RestNeed", 0.0f},
        {"Trust", 0.5f},
        {"TrustBaseline", 0.5f},
        {"trustDeltaPerSecUp", 0.1f},
        {"trustDeltaPerSecDown", -0.1f},
        {"Energy", 0.5f},
        {"EnergyBaseline", 0.5f},
        {"energyDeltaPerSecUp", 0.1f},
        {"energyDeltaPerSecDown", -0.1f},
        {"personalityNeedAdjustPositiveMultiplier", 1.0f},
        {"personalityNeedAdjustNegativeMultiplier", 1.0f},
        {"primaryNeedBaselineValue", 0.5f},
        {"primaryNeedStartingValue", 0.3f},
        {"primaryNeedDelta", 0.1f},
        {"secondaryNeedBaselineValue", 0.5f},
        {"secondaryNeedStartingValue", 0.3f},
        {"secondaryNeedDelta", 0.1f},
        {"minHungerEatTrustIncrease", 0.0f},
        {"maxHungerEatTrustIncrease", 0.0f},
        {"sleepCycleCompleteRestNeedDelta", 0.0f},
        {"sleepCycleCompleteTrustIncreaseMin", 0.0f},
        {"sleepCycleCompleteTrustIncreaseMax", 0.0f},
        {"sleepCycleCompleteHeartsIncreaseMin", 0.0f},
        {"sleepCycleCompleteHeartsIncreaseMax", 0.0f},
        {"sleepCycleCompleteMinRestNeedForTrustIncrease", 0.0f},
        {"minPlayTrustIncrease", 0.0f},
        {"maxPlayTrustIncrease", 0.0f},
        {"favoritesHeartMultiplier", 1.0f},
        {"zero", 0.0f},
    };
    for (const auto& [key, value] : values) {
        // Replaces a value already there, so a test's own tuning has to come after this call.
        KRPropertyMap::SetFloat(family, StringToken(key), value);
    }
    // Set apart because it is a whole number. Without it no energy controller is created, as
    // AMissingTopNeedMakesNoController checks.
    KRPropertyMap::SetInt(family, StringToken("TopNeed"), 0);
}

inline float TableFloat(const IKRPropertyContainer& table, const char* key) {
    // The fallback of -99 lies outside the 0 to 1 range of needs, trust and energy, so a missing
    // variable fails a comparison instead of passing for a real value.
    return rule_description::VariableFloat(&table, StringToken(key), -99.0f);
}

inline int32_t TableInt(const IKRPropertyContainer& table, const char* key) {
    return rule_description::ReadInt(table, StringToken(key), -99);
}
