/*
 * Makes behaviour components for entities and remembers them by entity id. The entity's primary
 * graph name is looked up in a cache of characters: a miss loads and initialises one from the
 * entity's file, a hit asks the cached character for an instance. The character then goes to the
 * runtime with the other arguments, and the resulting component is stored and given the entity's
 * scale.
 */
#include "world/BehaviorComponentService.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"
#include "world/EntityWorldServices.h"
#include "world/IPhysicsComponent.h"
#include "world/WorldKeys.h"

#include <string>

namespace {

const StringToken kGraphVariableAnimalScale("AnimalScale");

// A file, folder or prefix, in any text type data writes a path in.
std::u16string WideOf(const IKRPropertyContainer& map, const StringToken& key) {
    UnicodeStringToken text;
    story_data::PathOf(map.Get(key), text);
    // A std::u16string must not be built from a null pointer, so a token without text becomes an
    // empty string.
    return text.CStr() != nullptr ? std::u16string(text.CStr()) : std::u16string();
}

} // namespace

BehaviorComponentService::BehaviorComponentService(IBehaviorRuntime* runtime, IEntityLog* log)
    : m_runtime(runtime), m_log(log) {}

BehaviorComponentService::~BehaviorComponentService() = default;

// Hands the file name back through the last parameter even when nothing loads, so the caller can
// store it beside the character. An entity without a file gives null before the runtime is asked.
KRIntrusivePointer<IBehaviorCharacter>
BehaviorComponentService::LoadInitialized(Entity& entity, const EntityHandle& handle,
                                          const StringToken& graph, std::u16string& file) {
    file = WideOf(entity, kWorldKeyBehavioralFileName);
    if (m_runtime == nullptr || file.empty()) {
        return nullptr;
    }
    KRIntrusivePointer<IBehaviorCharacter> character =
        m_runtime->LoadCharacter(UnicodeStringToken(file.c_str()));
    if (character != nullptr) {
        character->Initialize(UnicodeStringToken(WideOf(entity, kWorldKeyAssetFolder).c_str()),
                              UnicodeStringToken(WideOf(entity, kWorldKeyAnimationPrefix).c_str()),
                              graph, handle);
    }
    return character;
}

// The file name is dropped here: the character is neither looked up in the cache nor added to it.
KRIntrusivePointer<IBehaviorCharacter>
BehaviorComponentService::CreateCharacter(int32_t /*contextValue*/, const EntityHandle& entity) {
    Entity* target = entity.Get();
    if (target == nullptr) {
        return nullptr;
    }
    std::u16string file;
    return LoadInitialized(
        *target, entity,
        story_data::ReadToken(*target, kWorldKeyPrimaryBehaviorGraph, StringToken()), file);
}

KRIntrusivePointer<IBehaviorComponent>
BehaviorComponentService::CreateComponent(KRMessageManager* messages, int32_t contextValue,
                                          const EntityHandle& entity, int32_t controllerType) {
    Entity* target = entity.Get();
    if (target == nullptr || m_runtime == nullptr) {
        return nullptr;
    }
    const StringToken graph =
        story_data::ReadToken(*target, kWorldKeyPrimaryBehaviorGraph, StringToken());
    const std::string key = graph.CStr() != nullptr ? graph.CStr() : "";
    KRIntrusivePointer<IBehaviorCharacter> character;
    bool fromCache = false;
    auto cached = m_cache.find(key);
    if (cached != m_cache.end()) {
        const std::u16string file = WideOf(*target, kWorldKeyBehavioralFileName);
        // The insert comes after the file comparison, so a graph is marked as reported only on a
        // real mismatch, and later mismatches of that graph stay quiet.
        if (file != cached->second.file && m_reported.insert(key).second && m_log != nullptr) {
            // The first file of a graph wins; another one under the same name is a data slip.
            m_log->Line(("behaviour graph '" + key + "' already loaded from another file").c_str());
        }
        // With three entities of one graph, the first uses the cached character itself, and the
        // second and third get instances with fromCache set.
        character = cached->second.character->Instance(*target);
        fromCache = true;
    } else {
        std::u16string file;
        character = LoadInitialized(*target, entity, graph, file);
        // A failed load is not cached, so the next entity of the graph tries again.
        if (character != nullptr) {
            m_cache[key] = Cached{character, file};
        }
    }
    if (character == nullptr) {
        return nullptr;
    }
    BehaviorComponentArgs args;
    args.messages = messages;
    args.contextValue = contextValue;
    // A bare pointer: the local reference keeps the character alive during the runtime call.
    args.character = character.Get();
    args.physics = target->GetPhysicsComponent();
    args.controllerType = controllerType;
    args.entity = entity;
    args.fromCache = fromCache;
    args.sequencer = m_sequencer;
    KRIntrusivePointer<IBehaviorComponent> component = m_runtime->CreateComponent(args);
    if (component == nullptr) {
        return nullptr;
    }
    // Replaces an earlier component of the same id and releases the service's hold on it.
    m_components[target->GetGUID()] = component;
    const float unit = 1.0f;
    // An entity without a scale of its own gets 1.
    component->SetFloat(kGraphVariableAnimalScale,
                        *target->GetValueOrDefault<float>(kWorldKeyEntityScale, &unit));
    return component;
}

IBehaviorComponent* BehaviorComponentService::FindComponent(uint32_t entityId) const {
    auto found = m_components.find(entityId);
    return found != m_components.end() ? found->second.Get() : nullptr;
}
