/*
 * Gives the game-state tests a working operator engine whose effects can be read back as text.
 * OperatorWorld owns a bus, a tracker, a key schema, entities and data sources, and fills the
 * component and operator registries from them. A change reported by an operator set reaches
 * RecordingTracker, which logs it and then wakes the targets registered on the same source id and
 * key. Entities are plain integers that are cast to pointers or put in handles, and are looked up
 * in one map. The string helpers nest: their output is property XML that can be the body of a
 * further map or list.
 */
#pragma once

// What the game-state tests share: a tracker that records, entities by id, the registries
// wired as the game-task manager wires them, and short forms of XML definitions.

#include "../../properties/rules/RuleDoubles.h"
#include "../../properties/xml/GameRegistrationWorld.h"

#include "messages/KRMessageManager.h"
#include "messages/gamestate/GameStateOperators.h"
#include "messages/gamestate/GameStateWatches.h"
#include "messages/gamestate/OperatorComponents.h"
#include "messages/gamestate/OperatorContext.h"
#include "properties/KRPropertyMap.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"

#include <map>
#include <string>
#include <vector>

namespace gamestate_test {

// Records every call as text: "register P 4 Hearts", "unregister T", "changed P 7 Hearts".
class RecordingTracker final : public IGameStateTracker {
public:
    // Each watch is logged, but only property watches enter the live list, so message and other
    // watches are never woken by Changed.
    void Register(GameStateWatch& watch, IWatchTarget* target) override {
        log.push_back("register " + Describe(watch));
        targets.push_back(target);
        if (const auto* property = dynamic_cast<const PropertyWatch*>(&watch)) {
            live.emplace_back(property, target);
        }
    }
    void Unregister(GameStateWatch& watch, IWatchTarget* target) override {
        log.push_back("unregister " + Describe(watch));
        // Removes one pair at most, matched on the watch's address and the target. A pair
        // registered twice needs two calls, and the break is needed because erase invalidates the
        // iterator.
        for (auto it = live.begin(); it != live.end(); ++it) {
            if (it->first == &watch && it->second == target) {
                live.erase(it);
                break;
            }
        }
    }
    void Changed(GameStateWatch& watch) override {
        log.push_back("changed " + Describe(watch));
        // Like the manager's tracker: wake what is registered on the same value.
        if (const auto* changed = dynamic_cast<const PropertyWatch*>(&watch)) {
            // OnChanged may register or unregister watches, which would invalidate a loop over
            // live itself. Targets in the copy must therefore stay alive until the loop ends.
            const auto wake = live;
            for (const auto& [registered, target] : wake) {
                // Compares id and key, not addresses: a change to "Hearts" in source 7 wakes each
                // watch on that pair, whichever object reports it.
                if (registered->GetSourceId() == changed->GetSourceId() &&
                    registered->GetKey() == changed->GetKey() && target != nullptr) {
                    target->OnChanged();
                }
            }
        }
    }

    static std::string Describe(const GameStateWatch& watch) {
        if (const auto* p = dynamic_cast<const PropertyWatch*>(&watch)) {
            return "P " + std::to_string(p->GetSourceId()) + " " + p->GetKey().CStr();
        }
        if (const auto* m = dynamic_cast<const MessageWatch*>(&watch)) {
            return "M " + std::to_string(m->GetMessageTypeId());
        }
        return "T";
    }

    std::vector<std::string> log;
    // One entry for each Register call, null targets included; Unregister leaves them here.
    std::vector<IWatchTarget*> targets;
    // Registered property watches and their targets, which Changed wakes.
    std::vector<std::pair<const PropertyWatch*, IWatchTarget*>> live;
};

// Entities by id; an entity pointer is its id in disguise.
class TestOperatorEntities final : public IOperatorEntities {
public:
    std::map<uintptr_t, KRPropertyMapPointer> maps;

    // Adding an id again puts a fresh map in its place, so lookups no longer reach a reference
    // kept from the earlier call.
    KRPropertyMap& Add(uintptr_t id) {
        maps[id].AssignFrom(new KRPropertyMap());
        return *maps[id];
    }
    IKRPropertyContainer* GetProperties(const EntityHandle& handle) override {
        // find, not the index operator, so that asking for an unknown id gives null and leaves no
        // empty entry behind.
        auto found = maps.find(handle.GetId());
        return found != maps.end() ? found->second.Get() : nullptr;
    }
    IKRPropertyContainer* GetEntityProperties(Entity* entity) override {
        auto found = maps.find(reinterpret_cast<uintptr_t>(entity));
        return found != maps.end() ? found->second.Get() : nullptr;
    }
    // Ids must fit in 32 bits to come back unchanged.
    uint32_t GetEntityId(Entity* entity) override {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entity));
    }
    // The result is only good for casting back to its id; it points at no object and must not be
    // dereferenced.
    static Entity* Pointer(uintptr_t id) { return reinterpret_cast<Entity*>(id); }
    static EntityHandle Handle(uintptr_t id) {
        EntityHandle handle;
        handle.Assign(id, nullptr);
        return handle;
    }
};

// The operator engine as the game-task manager builds it.
struct OperatorWorld {
    OperatorWorld() : setFactory(&tracker, operators) {
        schema.Register("Friend", KRPropertyType::PropertyMap);
        schema.Register("Pet", KRPropertyType::EntityPointer);
        schema.Register("Visitor", KRPropertyType::EntityHandle);
        schema.Register("AnimalID", KRPropertyType::UnsignedInt);
        schema.Register("FoodName", KRPropertyType::StringToken);
        // The services carry addresses of this object's members, so the world has to stay where it
        // was built while its components are in use.
        OperatorComponentServices services;
        services.schema = &schema;
        services.dataSources = &sources;
        services.entities = &entities;
        // Components come first because the operator factories are handed that registry to build
        // their children from.
        RegisterOperatorComponentFactories(components, services);
        RegisterGameStateOperatorFactories(operators, &bus, components);
    }

    // Members are built in this order, so the tracker and the operator registry exist when
    // setFactory, the last one, receives them.
    KRMessageManager bus;
    RecordingTracker tracker;
    PropertyKeySchema schema;
    TestOperatorEntities entities;
    DataSourceRegistry sources;
    OperatorComponentRegistry components;
    GameStateOperatorRegistry operators;
    GameStateOperatorSetFactory setFactory;
};

// Short forms of property-map XML.
inline std::string Prop(const char* name, const char* type, const std::string& val) {
    // Name and value go in unescaped, so neither may hold an apostrophe, an ampersand or an
    // opening angle bracket.
    return std::string("<Property name='") + name + "' type='" + type + "' val='" + val + "'/>";
}
inline std::string Token(const char* name, const std::string& val) {
    return Prop(name, "stringtoken", val);
}
inline std::string Int(const char* name, int64_t val) {
    return Prop(name, "int", std::to_string(val));
}
inline std::string MapProp(const char* name, const std::string& body) {
    return std::string("<Property name='") + name + "' type='propertymap'>" + body + "</Property>";
}
// List elements are unnamed maps, each given as the XML of its properties. No elements gives an
// empty list.
inline std::string ListProp(const char* name, const std::vector<std::string>& elements) {
    std::string text = std::string("<Property name='") + name + "' type='propertyvector'>";
    for (const std::string& element : elements) {
        text += "<Property type='propertymap'>" + element + "</Property>";
    }
    return text + "</Property>";
}

} // namespace gamestate_test
