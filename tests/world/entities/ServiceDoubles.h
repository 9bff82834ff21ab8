/*
 * Provides a small in-memory world and a logging operator for tests of services that look up
 * entities or run operators on them. Lookups and visits walk one list from front to back, so the
 * order of the Add calls decides which of several matches is found and in which order operators
 * log. LoggingOperator writes its line before its hook, so effects of the hook show up later in
 * the log.
 */
#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/IPredicate.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "world/Entity.h"
#include "world/EntityTests.h"

#include <functional>
#include <string>
#include <vector>

// The setting's entities as a list in collection order; names and GUIDs as given.
class ListEntityAccess final : public ISettingEntityAccess {
public:
    // The pointer returned is borrowed: the list holds the reference. With withGuid false the
    // "GUID" property is left out altogether, which makes an entity that can be named but not
    // addressed.
    Entity* Add(const char* name, uint32_t guid, bool withGuid = true) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
        if (withGuid) {
            KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        }
        entities.emplace_back(new Entity(map.Get()));
        return entities.back().Get();
    }

    Entity* FindByGUID(uint32_t guid) override {
        for (const auto& entity : entities) {
            if (entity->GetGUID() == guid) {
                return entity.Get();
            }
        }
        return nullptr;
    }
    // The first match wins, so of two entities with the same name the one added earlier is
    // returned. An unknown name gives an empty handle.
    EntityHandle FindByName(const StringToken& name) override {
        for (const auto& entity : entities) {
            if (entity->GetName() == name) {
                return EntityHandle(entity.Get(), nullptr);
            }
        }
        return EntityHandle();
    }
    void ForEach(EntityVisitor& visitor) override {
        for (const auto& entity : entities) {
            visitor.Visit(entity.Get());
        }
    }
    void Select(IPredicate& predicate, std::vector<Entity*>& out) override {
        for (const auto& entity : entities) {
            if (predicate.Evaluate(*entity)) {
                out.push_back(entity.Get());
            }
        }
    }

    // Public so that a test can drop an entity or walk them all.
    std::vector<KRIntrusivePointer<Entity>> entities;
};

// Logs "<tag> <entity name>" for each entity it runs on, then runs the hook.
class LoggingOperator final : public IPropertyMapOperator {
public:
    LoggingOperator(std::vector<std::string>& log, std::string tag)
        : m_log(log), m_tag(std::move(tag)) {}
    bool Apply(IKRPropertyContainer& container) override {
        auto* entity = dynamic_cast<Entity*>(&container);
        // "?" marks a container that is not an Entity.
        const char* name = entity != nullptr ? entity->GetName().CStr() : "?";
        m_log.push_back(m_tag + " " + (name != nullptr ? name : ""));
        if (hook) {
            hook(container);
        }
        return true;
    }
    std::function<void(IKRPropertyContainer&)> hook;

private:
    std::vector<std::string>& m_log;
    std::string m_tag;
};
