/*
 * Turns the attachment descriptions of a build's entities into live records in stages. Collect
 * gathers requests from each entity, Resolve makes the records once the possible children can be
 * found in the build, and Release later switches on sounds and event lists. A child request binds
 * another entity of the build by name, while other types go to the factory registered under their
 * number. The settings class supplies the resolver, the components and those factories. The
 * manager is borrowed and has to outlive the resolver, whose destructor still calls it.
 */
#include "world/attach/AttachmentResolver.h"

#include "app/flow/StoryDataReads.h"
#include "core/math/Matrix44.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/IPhysicsComponent.h"
#include "world/WorldKeys.h"
#include "world/attach/AttachmentManager.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const StringToken kResolverKeyBoneName("BoneName");
const StringToken kResolverKeyRemoveFromPhysics("RemoveFromPhysics");
constexpr int32_t kResolverTypeChild = 1;
constexpr int32_t kResolverTypeSound = 4;

// Lets a missing key and an empty token take the same path, so callers need no null check.
StringToken TokenOrEmpty(const IKRPropertyContainer& map, const StringToken& key) {
    const StringToken* token = story_data::TokenAt(map, key);
    return token != nullptr ? *token : StringToken();
}

// The parent and the entities of the build it hangs from: taking one of them as its child
// would close a ring, and a ring's members move themselves further every frame.
std::vector<const Entity*> ParentChain(IEntityCollection& build, const Entity& parent) {
    std::vector<const Entity*> chain{&parent};
    const Entity* at = &parent;
    // Follows parent GUIDs upward: if A hangs from B and B from C, the chain for A is A, B, C. The
    // size limit allows the starting parent plus one entry per entity of the build, so the walk
    // ends even with damaged links.
    while (story_data::ReadBool(*at, kWorldKeyAttached, false) && chain.size() <= build.Count()) {
        uint32_t guid = 0;
        KRPropertyMap::GetGuid(*at, kWorldKeyParentGUID, guid);
        at = guid != 0 ? build.FindByGUID(guid) : nullptr;
        // Stops at a parent outside this build, and at one already in the chain, which means the
        // stored links form a ring.
        if (at == nullptr || std::find(chain.begin(), chain.end(), at) != chain.end()) {
            break;
        }
        chain.push_back(at);
    }
    return chain;
}

// Returns the first match in build order. Attached entities are passed over, so two descriptions
// with the same child name get two different entities once the first is flagged as attached.
Entity* FindUnattachedChild(IEntityCollection& build, const StringToken& name,
                            const Entity& parent) {
    const std::vector<const Entity*> chain = ParentChain(build, parent);
    for (Entity* entity = build.First(); entity != nullptr; entity = build.Next()) {
        if (entity->GetName() == name && !story_data::ReadBool(*entity, kWorldKeyAttached, false) &&
            std::find(chain.begin(), chain.end(), entity) == chain.end()) {
            return entity;
        }
    }
    return nullptr;
}

} // namespace

AttachmentResolver::AttachmentResolver(AttachmentManager* manager, IEntityLog* log)
    : m_manager(manager), m_log(log) {}

AttachmentResolver::~AttachmentResolver() {
    Clear();
}

// The resolver owns the handlers and deletes the one it replaces. Each registration needs its own
// object, since Clear deletes every entry. A null handler leaves an earlier one for that id in
// place.
void AttachmentResolver::RegisterHandler(int32_t id, IAttachmentTypeHandler* handler) {
    if (handler == nullptr) {
        return;
    }
    auto found = m_factories.find(id);
    if (found != m_factories.end()) {
        delete found->second;
        found->second = handler;
        return;
    }
    m_factories.emplace(id, handler);
}

void AttachmentResolver::Collect(Entity& entity, std::vector<Request>& out) const {
    std::vector<KRPropertyValueRef*> lists;
    entity.CollectIfPresent(kWorldKeyAttachmentDescriptionList, lists);
    // Declared outside the loop over the lists because the limit of one sound holds for the entity
    // as a whole: types 4, 3 and 4, even spread over two lists, give requests for the first 4 and
    // the 3.
    bool soundTaken = false;
    for (KRPropertyValueRef* holder : lists) {
        KRPropertyVector* list = story_data::VectorOf(holder);
        if (list == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < list->Count(); ++i) {
            IKRPropertyContainer* description = story_data::MapOf(list->HolderAt(i));
            if (description == nullptr) {
                continue;
            }
            if (story_data::ReadInt(*description, kWorldKeyAttachmentType, 0) ==
                kResolverTypeSound) {
                if (soundTaken) {
                    continue;
                }
                soundTaken = true;
            }
            // Both pointers are counted references, so the description and the parent stay alive
            // until Resolve has used them. Resolve dereferences them unchecked and relies on
            // neither being null.
            out.push_back({KRIntrusivePointer<IKRPropertyContainer>(description),
                           KRIntrusivePointer<Entity>(&entity)});
        }
    }
}

void AttachmentResolver::ReportMissingChild(const StringToken& name) {
    if (m_log == nullptr) {
        return;
    }
    char line[300];
    // A long name is cut to fit: at most 299 characters and the terminator are written.
    std::snprintf(line, sizeof(line), "Failed to parentAttachment '%s'!",
                  name.CStr() != nullptr ? name.CStr() : "");
    m_log->Line(line);
}

// A registered type 1 factory is asked first; if it makes nothing, the manager binds the child.
// That second path changes the child's physics state before the attempt and puts it back on
// failure.
IAttachment* AttachmentResolver::CreateChildAttachment(IKRPropertyContainer& description,
                                                       Entity& parent, Entity& child) {
    Matrix44 offset;
    StringToken bone;
    // The description gives either a bone or a position: with a named bone the offset keeps its
    // initial value, without one the child's current world matrix becomes the offset and the bone
    // stays empty.
    if (const StringToken* named = story_data::TokenAt(description, kResolverKeyBoneName)) {
        bone = *named;
    } else {
        offset.Copy(child.GetWorldMatrix());
    }
    auto factory = m_factories.find(kResolverTypeChild);
    if (auto* made = factory != m_factories.end()
                         ? dynamic_cast<IAttachmentFactory*>(factory->second)
                         : nullptr) {
        const StringToken name = TokenOrEmpty(description, kWorldKeyAttachmentName);
        if (IAttachment* record = made->Create(name, bone, description, parent)) {
            return record;
        }
    }
    // Remembers the component only if it was really taken out, so a failed binding does not add a
    // body to the world that this method never removed.
    IPhysicsComponent* removed = nullptr;
    if (story_data::ReadBool(description, kResolverKeyRemoveFromPhysics, false)) {
        removed = child.GetPhysicsComponent();
        if (removed != nullptr) {
            removed->RemoveFromWorld();
        }
    }
    // The old state has three forms, absent, false and true, which is why presence and value are
    // kept apart. An absent flag is removed again on failure, while a stored false is written back
    // as false.
    const bool* held = child.GetValueOrDefault<bool>(kWorldKeyPhysicsDisabled, nullptr);
    const bool hadDisabled = held != nullptr;
    const bool wasDisabled = held != nullptr && *held;
    // Set before the record is made, so the flag already holds while the record initialises.
    KRPropertyMap::SetBool(child, kWorldKeyPhysicsDisabled, true);
    IAttachment* record = m_manager != nullptr
                              ? m_manager->MakeEntityAttachment(&child, &parent, bone, offset)
                              : nullptr;
    if (record == nullptr) {
        // Bound to nothing, the child must not stay out of the physics world either.
        if (hadDisabled) {
            KRPropertyMap::SetBool(child, kWorldKeyPhysicsDisabled, wasDisabled);
        } else {
            child.Remove(kWorldKeyPhysicsDisabled);
        }
        if (removed != nullptr) {
            // The body was out of the world during the attempt, so it takes over the entity's
            // state before it is added again.
            removed->SyncPhysicsFromEntity();
            removed->AddToWorld(0);
        }
    }
    return record;
}

// Requests are handled in order, so a later one sees the attached flags and parent links left by
// earlier ones; the child search and its ring check depend on that.
void AttachmentResolver::Resolve(IEntityCollection& build, const std::vector<Request>& requests) {
    for (const Request& request : requests) {
        IKRPropertyContainer& description = *request.description;
        Entity& parent = *request.parent;
        const StringToken name = TokenOrEmpty(description, kWorldKeyAttachmentName);
        const int32_t type = story_data::ReadInt(description, kWorldKeyAttachmentType, 0);
        IAttachment* record = nullptr;
        if (type == kResolverTypeChild) {
            Entity* child = FindUnattachedChild(build, name, parent);
            if (child == nullptr) {
                // A missing child costs only this one attachment: it is logged and the remaining
                // requests still run.
                ReportMissingChild(name);
                continue;
            }
            record = CreateChildAttachment(description, parent, *child);
        } else {
            auto factory = m_factories.find(type);
            // The map stores the general handler type, so the cast picks out those that can create
            // records. An unregistered type, such as the default 0, leaves the record null and is
            // skipped below.
            if (auto* made = factory != m_factories.end()
                                 ? dynamic_cast<IAttachmentFactory*>(factory->second)
                                 : nullptr) {
                record = made->Create(name, TokenOrEmpty(description, kResolverKeyBoneName),
                                      description, parent);
            }
        }
        if (record == nullptr) {
            continue;
        }
        if (m_manager == nullptr) {
            // Without a manager there is no component to take ownership, so the record is deleted
            // here.
            delete record;
            continue;
        }
        m_manager->AddToEntity(record, &parent);
        // Nothing else switches an entity's sound emitter or event lists on: without this their
        // activate events would never play. A particle record starts its system when it is made.
        const int32_t kind = record->GetKind();
        if (kind == IAttachment::kKindSound || kind == IAttachment::kKindEvent) {
            m_toEnable.push_back({request.parent, record});
        }
    }
}

// Call after Resolve, once the build is complete: records are switched on here so that their
// events run against finished entities.
void AttachmentResolver::Release() {
    m_requests.clear();
    // What they start may build entities through this resolver again, so the build's own
    // requests are gone first.
    std::vector<Pending> pending;
    // Swapping leaves m_toEnable empty, so a nested build can queue its own records without
    // disturbing the vector being walked.
    pending.swap(m_toEnable);
    for (const Pending& each : pending) {
        AttachmentComponent* component = FindOwnAttachmentComponent(each.parent.Get());
        if (component == nullptr) {
            continue;
        }
        // The stored record pointer may be stale, so it is compared by address with what the
        // parent holds before anything is called on it.
        const std::vector<IAttachment*>& held = component->GetAttachments();
        // Only a record its parent still holds: the build's completion may have removed it.
        if (std::find(held.begin(), held.end(), each.record) == held.end()) {
            continue;
        }
        // A sound starts where its entity stands, not where a new emitter begins.
        if (each.record->GetKind() == IAttachment::kKindSound) {
            each.record->Update();
        }
        // Comes last in the pass because the started events may change the component's list; the
        // next pass looks its component up afresh.
        each.record->Enable();
    }
}

// Records still waiting to be enabled are dropped from the queue but not deleted, since their
// parents' components own them.
void AttachmentResolver::Clear() {
    m_toEnable.clear();
    for (auto& [id, factory] : m_factories) {
        delete factory;
    }
    m_factories.clear();
    if (m_manager != nullptr) {
        m_manager->ClearActive();
    }
}

AttachmentSettings::AttachmentSettings(AttachmentManager* manager,
                                       const AttachmentFactoryServices& services, IEntityLog* log)
    : m_manager(manager), m_services(services), m_log(log) {
    // Overrides whatever manager the passed services named, so factories put their records on the
    // same list the resolver's manager walks.
    m_services.manager = manager;
}

IAttachmentResolver* AttachmentSettings::CreateResolver() {
    return new AttachmentResolver(m_manager, m_log);
}

KRIntrusivePointer<IAttachmentComponent> AttachmentSettings::CreateComponent(Entity& /*entity*/) {
    return KRIntrusivePointer<IAttachmentComponent>(new AttachmentComponent());
}

// The ids are "AttachmentType" values, not record kinds: 3 makes particle records of kind 5, and 5
// makes event records of kind 6. Every supported id gives a new object, which the resolver owns
// once it is registered.
IAttachmentTypeHandler* AttachmentSettings::GetHandler(int32_t id) {
    switch (id) {
    case 3:
        return new ParticleAttachmentFactory(m_services);
    case 4:
        // Both levels are checked at each request, so a sound maker installed after these settings
        // were built is still found. Otherwise type 4 gets a factory whose null results Resolve
        // skips.
        if (m_services.sounds != nullptr && *m_services.sounds != nullptr) {
            return (*m_services.sounds)->CreateSoundFactory(m_manager);
        }
        return new NullSoundAttachmentFactory();
    case 5:
        return new EventAttachmentFactory(m_services);
    default:
        return nullptr;
    }
}
