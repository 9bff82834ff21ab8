/*
 * Gives health tests an animal whose bones can be placed, symptom lists in the shape of game data,
 * and listeners that turn log lines, property errors and messages into strings to compare. The
 * animal puts its behaviour component into the property map from which its entity is later made,
 * so code under test can reach the bones through the entity. A test sets up bones and properties
 * first, then sends or calls, then compares the recorded strings.
 */
#pragma once

#include "ai/health/SymptomState.h"
#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "tests/support/QueuedDraws.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/EntityWorldServices.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A behaviour component whose bones stand where the test puts them.
class BoneBehavior final : public IBehaviorComponent, public IBehaviorBones {
public:
    // Variables read as absent and writes are dropped, so a value set through this component is
    // never read back.
    bool GetFloat(const StringToken&, float&) override { return false; }
    void SetFloat(const StringToken&, float) override {}
    bool GetInt(const StringToken&, int32_t&) override { return false; }
    void SetInt(const StringToken&, int32_t) override {}
    void SetBool(const StringToken&, bool) override {}
    void SendEvent(const StringToken&) override {}
    void GetReferenceTransform(Matrix44& out) override { out = Matrix44(); }
    bool GetBoneWorldTransform(int32_t, Matrix44&) override { return false; }
    // Bones are found by name only; the lookup by index above fails for every index. An unknown
    // name returns false and leaves out untouched, while a known one resets it first, so nothing
    // the caller had there stays beside the new translation.
    bool GetBoneWorldTransformByName(const StringToken& name, Matrix44& out) override {
        const auto it = bones.find(name.CStr());
        if (it == bones.end()) {
            return false;
        }
        out = Matrix44();
        out.Translation(it->second.x, it->second.y, it->second.z);
        return true;
    }
    std::map<std::string, Vector3> bones;
};

class HealthLog final : public IEntityLog {
public:
    void Line(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Receives property errors while it lives and restores the former sink at its end, so several of
// these must end in the reverse order of their making.
class HealthReports final : public IPropertyErrorSink {
public:
    HealthReports() : m_previous(SetPropertyErrorSink(this)) {}
    ~HealthReports() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;

private:
    IPropertyErrorSink* m_previous;
};

// The bone has no default and must not be null, since a string is built from it. The major flag
// becomes "RequiresMagicMoment" in the data.
struct SymptomSpec {
    const char* bone;
    bool major = false;
    int32_t weight = 1000;
};

// Keeps the order of the specs, and an empty input gives an empty list, not a null pointer.
inline KRIntrusivePointer<KRPropertyVector> MakeTargets(const std::vector<SymptomSpec>& symptoms) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const SymptomSpec& symptom : symptoms) {
        auto* entry = new KRPropertyMap();
        KRPropertyMap::SetStringToken(*entry, StringToken("BoneName"), StringToken(symptom.bone));
        KRPropertyMap::SetInt(*entry, StringToken("Weight"), symptom.weight);
        KRPropertyMap::SetBool(*entry, StringToken("RequiresMagicMoment"), symptom.major);
        // Derived from the bone, so a test can tell symptoms apart by it: bone "Paw" gives
        // "Sym_Paw". The icon and sound are the same for all.
        KRPropertyMap::SetStringToken(*entry, StringToken("DescriptionLocID"),
                                      StringToken((std::string("Sym_") + symptom.bone).c_str()));
        KRPropertyMap::SetUnicodeString(*entry, StringToken("GUIFileName"), u"icon.png");
        KRPropertyMap::SetStringToken(*entry, StringToken("SoundName"), StringToken("Sfx_Ouch"));
        list->AppendValue(16, MakeRefObjectValue(entry));
    }
    return list;
}

// An animal with a GUID, a name and bones.
class HealthAnimal {
public:
    explicit HealthAnimal(uint32_t guid, int32_t maxSymptoms = -1)
        : behavior(new BoneBehavior()), properties(new KRPropertyMap()) {
        KRPropertyMap::SetUnsignedIntValue(*properties, StringToken("GUID"), guid);
        KRPropertyMap::SetStringToken(*properties, StringToken("Name"), StringToken("Otter"));
        // A negative limit, the default, leaves "MaxSymptoms" out altogether, while 0 is written
        // as a real limit.
        if (maxSymptoms >= 0) {
            KRPropertyMap::SetInt(*properties, StringToken("MaxSymptoms"), maxSymptoms);
        }
        properties->Set(StringToken("BehaviorComponent"),
                        BehaviorComponentValue::MakeHandle(behavior.Get()));
    }
    // The entity is built on the first call and then reused. Handle and Guid come through here as
    // well, so a test should add its properties before calling any of the three.
    Entity* Get() {
        if (entity == nullptr) {
            entity = KRIntrusivePointer<Entity>(new Entity(properties.Get()));
        }
        return entity.Get();
    }
    EntityHandle Handle() { return EntityHandle(Get(), nullptr); }
    int32_t Guid() { return static_cast<int32_t>(Get()->GetGUID()); }

    KRIntrusivePointer<BoneBehavior> behavior;
    KRIntrusivePointer<KRPropertyMap> properties;
    KRIntrusivePointer<Entity> entity;
};

// What was heard, in a few words: "ForceMagicMoment Healing @7", "EntityGivenSymptoms 3",
// "OpenGUI InjuryMagicMoment", "ForceGUIAction showScanner".
class HealthRecorder final : public KRUListener {
public:
    // Each type is subscribed to once in general and once more for each target, so with no targets
    // only the general subscription is made.
    HealthRecorder(KRMessageManager* messages, std::vector<int32_t> types,
                   std::vector<int32_t> targets = {})
        : KRUListener(messages) {
        for (const int32_t type : types) {
            messages->Subscribe(type, this);
            for (const int32_t target : targets) {
                messages->SubscribeTarget(target, type, this);
            }
        }
    }
    void OnMessage(KRMessage* message) override {
        std::string text;
        if (auto* number = dynamic_cast<FloatMessage*>(message)) {
            // The cast cuts off the fraction, so 3.9 is recorded as 3.
            text = std::to_string(static_cast<int>(number->GetValue()));
        } else if (message->IsPropertyMapMessage()) {
            auto* map = static_cast<KRPropertyMapMessage*>(message);
            if (KRPropertyMap* payload = map->GetPayload()) {
                StringToken token;
                if (KRPropertyMap::GetStringToken(*payload, StringToken("StateID"), token)) {
                    const uint32_t* guid =
                        KRPropertyMap::FindValue<uint32_t>(*payload, StringToken("GUID"));
                    // A state without a "GUID" is recorded as @0.
                    text = std::string(token.CStr()) + " @" +
                           std::to_string(guid != nullptr ? *guid : 0);
                }
                // Not an else of the state above: a payload with both keys is recorded by its GUI
                // action, and "GUIName" is looked at only when there is no action.
                if (KRPropertyMap::GetStringToken(*payload, StringToken("GUIActionToForce"),
                                                  token)) {
                    text = token.CStr();
                    // Kept so that a test can read the action's other keys; it holds the payload
                    // itself, and only the latest one.
                    last = KRIntrusivePointer<KRPropertyMap>(payload);
                } else if (KRPropertyMap::GetStringToken(*payload, StringToken("GUIName"), token)) {
                    text = token.CStr();
                }
            }
        }
        // With no text the type's name stands alone, without a trailing space, so expected strings
        // must match exactly.
        heard.push_back(
            std::string(
                KRMessageTypeRegistry::Instance().FindNameById(message->GetTypeId()).CStr()) +
            (text.empty() ? "" : " " + text));
    }
    std::vector<std::string> heard;
    // Null until a message with "GUIActionToForce" is heard.
    KRIntrusivePointer<KRPropertyMap> last;
};
