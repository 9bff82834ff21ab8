/*
 * Stands in for the services around setting loading, so that tests can run it without real
 * resources, textures or models. The builders put together property maps and lists of the kind
 * data files hold. The doubles answer from tables and flags that a test fills beforehand, and
 * several write the calls they get into public vectors or counters for the test to read
 * afterwards. Order across two doubles can be checked by letting one write into the other's list,
 * as stepJournal allows.
 */
#pragma once

// Doubles and builders shared by the tests of setting loading: packages, instance preparation
// and appearance.

#include "app/flow/SettingInterfaces.h"
#include "app/flow/SettingServices.h"
#include "app/flow/StoryDataReads.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "render/morph/MorphSpaceResource.h"
#include "render/morph/RenderModel.h"
#include "tests/render/entity/ViewFixtures.h"
#include "world/setting/EntityInstancePreparerFactory.h"
#include "world/setting/InstanceAppearanceSteps.h"
#include "world/setting/MaterialOverrideTable.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Gives the text as a std::string the caller owns; null is read as empty, so a token without text
// can be passed.
inline std::string NarrowLoadName(const char16_t* text) {
    KRString narrow;
    narrow.AssignWide(text != nullptr ? text : u"");
    return narrow.CStr();
}

inline KRIntrusivePointer<KRPropertyMap> NewLoadMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

// A list of package (or resource) names as data files write them.
inline KRIntrusivePointer<KRPropertyVector>
LoadNames(std::initializer_list<const char16_t*> names) {
    // Order and duplicates are kept, which lets a test show that the code under test drops
    // repeats.
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char16_t* name : names) {
        list->AppendValue(6, UnicodeStringValue::Create(KRUnicodeString(name)));
    }
    return list;
}

inline void SetLoadList(IKRPropertyContainer& map, const char* key,
                        const KRIntrusivePointer<KRPropertyVector>& list) {
    KRPropertyMap::SetObject(map, StringToken(key), list.Get());
}

inline void AppendLoadMap(KRPropertyVector& list, IKRPropertyContainer* map) {
    list.AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(map)));
}

// Takes bare pointers, so the caller's own references have to keep the maps alive during the call.
inline KRIntrusivePointer<KRPropertyVector>
LoadMapList(std::initializer_list<IKRPropertyContainer*> maps) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (IKRPropertyContainer* map : maps) {
        AppendLoadMap(*list, map);
    }
    return list;
}

inline void SetLoadPath(IKRPropertyContainer& map, const char* key, const char16_t* path) {
    KRPropertyMap::SetUnicodeString(map, StringToken(key), KRUnicodeString(path));
}

// What the resource system hears of the bundle messages, in order: "add X", "remove X",
// "block X -> notice".
class BundleTraffic final : public KRUListener {
public:
    explicit BundleTraffic(KRMessageManager* manager) : KRUListener(manager) {
        for (int32_t type : {MsgType::AddResourceBundle, MsgType::RemoveResourceBundle,
                             MsgType::BlockUntilResourceBundleLoaded}) {
            manager->Subscribe(type, this);
        }
    }
    // Sorts by message class first. Only add and remove are subscribed to as token messages, so
    // whatever is not an add is written as "remove"; a third token type in the constructor's list
    // would be logged wrongly. A block request is a property map message, with the package under
    // ResourceName and the notice under MessageDescription, then type. Missing parts leave their
    // text empty.
    void OnMessage(KRMessage* message) override {
        if (const auto* named = dynamic_cast<const UnicodeStringTokenMessage*>(message)) {
            heard.push_back(
                (message->GetTypeId() == MsgType::AddResourceBundle ? "add " : "remove ") +
                NarrowLoadName(named->GetValue().CStr()));
        } else if (auto* block = dynamic_cast<KRPropertyMapMessage*>(message)) {
            KRUnicodeString name;
            std::string notice;
            if (const KRPropertyMap* payload = block->GetPayload()) {
                story_data::WideTextAt(*payload, StringToken("ResourceName"), name);
                if (IKRPropertyContainer* description =
                        story_data::MapAt(*payload, StringToken("MessageDescription"))) {
                    const StringToken* type =
                        story_data::TokenAt(*description, StringToken("type"));
                    notice = type != nullptr && type->CStr() != nullptr ? type->CStr() : "";
                }
            }
            heard.push_back("block " + NarrowLoadName(name.CStr()) + " -> " + notice);
        }
    }
    std::vector<std::string> heard;
};

class CountingContinuation final : public ISettingLoadCallback {
public:
    void Continue() override {
        // Counted before the hook runs, so the hook already sees this call in count. The hook is
        // optional, and calling an empty std::function would throw.
        ++count;
        if (onContinue) {
            onContinue();
        }
    }
    int count = 0;
    std::function<void()> onContinue;
};

// Resources by name and type; every request is written down as "type name".
class TypedLoadResources final : public ISettingResources {
public:
    // Name and type together form the key: one name can stand for different objects under
    // different types, and adding the same pair again replaces the object.
    void Add(const char16_t* name, int32_t type, KRIntrusivePointer<KRURefCounted> object) {
        m_objects[{NarrowLoadName(name), type}] = std::move(object);
    }
    void AddMap(const char16_t* name, KRIntrusivePointer<IKRPropertyContainer> map) {
        m_maps[NarrowLoadName(name)] = std::move(map);
    }

    // Does no loading; the step is written to asked and, if set, to stepJournal, where it takes
    // its place among the messages another double records.
    bool RunLoadStep() override {
        asked.push_back("step");
        if (stepJournal != nullptr) {
            stepJournal->push_back("step");
        }
        return true;
    }
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken& name) override {
        const std::string text = NarrowLoadName(name.CStr());
        // The fixed prefix gives map requests the same "type name" form as RequestResource. It is
        // written before the lookup, so a request that ends in null is on record too.
        asked.push_back("21 " + text);
        auto found = m_maps.find(text);
        return found != m_maps.end() ? found->second : nullptr;
    }
    KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken& name,
                                                      int32_t type) override {
        const std::string text = NarrowLoadName(name.CStr());
        asked.push_back(std::to_string(type) + " " + text);
        auto found = m_objects.find({text, type});
        return found != m_objects.end() ? found->second : nullptr;
    }
    void ClearEntityDescriptions() override {}
    void PurgeExpired() override {}

    std::vector<std::string> asked;
    // Where the load queue's steps are also written, beside other traffic.
    std::vector<std::string>* stepJournal = nullptr;

private:
    std::map<std::pair<std::string, int32_t>, KRIntrusivePointer<KRURefCounted>> m_objects;
    std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>> m_maps;
};

// Keeps tables and entries by GUID, as the cameras' registry will.
class RecordingAppearanceRegistry final : public IAppearanceRegistry {
public:
    struct Entry {
        KRIntrusivePointer<KRURefCounted> model;
        KRIntrusivePointer<KRURefCounted> morphState;
    };
    // An existing table is returned whatever create says; create matters only for an unknown GUID,
    // which gives null when it is false. The registry keeps ownership, and the returned pointer
    // holds until Clear.
    MaterialOverrideTable* FindOrCreate(uint32_t guid, bool create) override {
        auto found = tables.find(guid);
        if (found != tables.end()) {
            return found->second.get();
        }
        if (!create) {
            return nullptr;
        }
        return (tables[guid] = std::make_unique<MaterialOverrideTable>()).get();
    }
    // Replaces the whole entry: setting a model with a null morph state also drops the morph state
    // stored before. Tables are left as they are.
    void Set(uint32_t guid, KRIntrusivePointer<KRURefCounted> model,
             KRIntrusivePointer<KRURefCounted> morphState) override {
        entries[guid] = Entry{std::move(model), std::move(morphState)};
    }
    KRIntrusivePointer<KRURefCounted> FindModel(uint32_t guid) const override {
        auto found = entries.find(guid);
        return found != entries.end() ? found->second.model : nullptr;
    }
    KRIntrusivePointer<KRURefCounted> FindMorphState(uint32_t guid) const override {
        auto found = entries.find(guid);
        return found != entries.end() ? found->second.morphState : nullptr;
    }
    // Destroys the tables, so pointers handed out by FindOrCreate are no longer valid afterwards.
    // The counter goes up even if there was nothing to clear.
    void Clear() override {
        ++clears;
        tables.clear();
        entries.clear();
    }
    std::map<uint32_t, std::unique_ptr<MaterialOverrideTable>> tables;
    std::map<uint32_t, Entry> entries;
    int clears = 0;
};

// Counts itself in and out through a pointer: two sets made and one destroyed leave 1. The counter
// has to outlive the sets.
struct GeneratedLoadTextures final : IGeneratedTextureSet {
    explicit GeneratedLoadTextures(int* alive) : m_alive(alive) { ++*m_alive; }
    ~GeneratedLoadTextures() override { --*m_alive; }
    int* m_alive;
};

struct LoadSelection final : KRURefCounted {};

// The animal editor's side: answers as told and writes down what it was asked.
class ScriptedEditorServices final : public IAnimalEditorServices {
public:
    void AdjustTextureDescs(KRPropertyVector&, const KRPropertyValueRef&,
                            const KRPropertyValueRef&) override {
        calls.push_back("adjust");
    }
    // With generates off the call is still recorded but the result is null. A returned set points
    // to aliveSets, so this object has to outlive it.
    std::unique_ptr<IGeneratedTextureSet> GenerateTextures(KRPropertyVector&) override {
        calls.push_back("generate");
        return generates ? std::make_unique<GeneratedLoadTextures>(&aliveSets) : nullptr;
    }
    // The set passed in is not read; a new fake texture named "generated" for Body marks the table
    // as filled from here.
    void FillOverrides(MaterialOverrideTable& table, IGeneratedTextureSet&) override {
        calls.push_back("fill");
        table.SetOverride(
            KRIntrusivePointer<KRURefCounted>(new view_test::FakeTexture(u"generated")),
            {UnicodeStringToken(u"Body")});
    }
    KRIntrusivePointer<KRURefCounted> CreateMorphSelection() override {
        return KRIntrusivePointer<KRURefCounted>(new LoadSelection());
    }
    bool LoadMorphPackages(const IKRPropertyContainer&, KRURefCounted&) override {
        calls.push_back("packages");
        return loadsPackages;
    }
    std::vector<std::string> calls;
    bool generates = true;
    bool loadsPackages = true;
    int aliveSets = 0;
};

// A model that writes down the morphs it is given.
class MorphingLoadModel final : public RenderModel {
public:
    explicit MorphingLoadModel(const char16_t* name, bool cloneable = true)
        : RenderModel(name), m_cloneable(cloneable) {}
    // Bare pointers are stored, so they serve for comparing which objects came in and do not keep
    // them alive. Entry i of bakes belongs to entry i of morphs.
    void ApplyMorphData(KRIntrusivePointer<MorphSpaceResource> morphData,
                        KRIntrusivePointer<KRURefCounted> selection, bool bake) override {
        morphs.emplace_back(morphData.Get(), selection.Get());
        bakes.push_back(bake);
    }
    // The copy starts with no recorded morphs and is cloneable itself; original points back
    // without holding a reference. A model built with cloneable false returns an empty pointer,
    // which lets a test take the path where cloning fails.
    KRIntrusivePointer<RenderModel> Clone() override {
        if (!m_cloneable) {
            return {};
        }
        auto* copy = new MorphingLoadModel(u"copy", true);
        copy->original = this;
        return KRIntrusivePointer<RenderModel>(copy);
    }
    std::vector<std::pair<MorphSpaceResource*, KRURefCounted*>> morphs;
    std::vector<bool> bakes;
    MorphingLoadModel* original = nullptr;

private:
    bool m_cloneable;
};

// Families by name: data and appearance maps.
class TableFamilyCatalog final : public IAnimalFamilyCatalog {
public:
    // A token without text is looked up under an empty name, because a std::string must not be
    // built from null; an unknown family gives null.
    KRIntrusivePointer<IKRPropertyContainer> FindFamilyData(const StringToken& family) override {
        auto found = data.find(family.CStr() != nullptr ? family.CStr() : "");
        return found != data.end() ? found->second : nullptr;
    }
    // Looks in a table of its own, so a family can have data and no appearance, or the reverse.
    KRIntrusivePointer<IKRPropertyContainer> GetAppearanceData(const StringToken& family) override {
        auto found = appearance.find(family.CStr() != nullptr ? family.CStr() : "");
        return found != appearance.end() ? found->second : nullptr;
    }
    std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>> data;
    std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>> appearance;
};
