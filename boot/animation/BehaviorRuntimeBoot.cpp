/*
 * Loads behaviour characters from the resource database and builds the components that animate
 * entities with them. LoadCharacter wraps a character in a RuntimeCharacter, Instance clones it
 * for one entity, and CreateComponent unwraps it again and gathers what the component needs. The
 * stepper then updates a component's graph and its pose. Characters keep a reference to the
 * runtime's asset source and components are given its services, so the runtime must outlive both.
 */
#include "boot/animation/BehaviorRuntimeBoot.h"

#include "animation/character/BehaviorCharacter.h"
#include "animation/component/AnimalBehaviorComponent.h"
#include "animation/nodes/GameNodeClasses.h"
#include "core/strings/KRUnicodeString.h"
#include "physics/PhysicsWorld.h"
#include "platform/behavior/graph/GraphObject.h"
#include "world/Entity.h"
#include "world/EntityWorldServices.h"

#include <string>

namespace {

// Null tokens and null text both come back empty, so callers test for empty alone; building a
// string from a null pointer is undefined.
std::u16string TextOf(const UnicodeStringToken& token) {
    return token.IsNull() || token.CStr() == nullptr ? std::u16string() : token.CStr();
}

// For the log only: paths are ASCII in the data; anything else shows as "?".
std::string NarrowOf(const std::u16string& text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t c : text) {
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return narrow;
}

// One entity's behaviour character; instances for later entities are clones sharing its files.
class RuntimeCharacter final : public IBehaviorCharacter {
public:
    RuntimeCharacter(BehaviorCharacter* character, IBehaviorAssetSource& assets, IEntityLog* log)
        : m_character(character), m_assets(assets), m_log(log) {}

    void Initialize(const UnicodeStringToken& assetFolder,
                    const UnicodeStringToken& animationPrefix, const StringToken& graphName,
                    const EntityHandle& entity) override {
        m_character->Load(m_assets, TextOf(assetFolder), TextOf(animationPrefix), graphName,
                          entity);
    }

    KRIntrusivePointer<IBehaviorCharacter> Instance(Entity& entity) override {
        // The clone is wrapped with the same asset source and log, so it can be instanced in turn;
        // a failed clone gives a null pointer and no log line.
        BehaviorCharacter* clone =
            m_character->Clone(m_assets, EntityHandle(&entity, nullptr), false);
        if (clone == nullptr) {
            return nullptr;
        }
        if (m_log != nullptr) {
            std::string line = "behaviour character cloned for ";
            // The name's text may be null, and appending a null char pointer is undefined.
            line += entity.GetName().CStr() != nullptr ? entity.GetName().CStr() : "";
            m_log->Line(line.c_str());
        }
        return KRIntrusivePointer<IBehaviorCharacter>(new RuntimeCharacter(clone, m_assets, m_log));
    }

    BehaviorCharacter* GetCharacter() const { return m_character.Get(); }

private:
    KRIntrusivePointer<BehaviorCharacter> m_character;
    IBehaviorAssetSource& m_assets;
    IEntityLog* m_log;
};

} // namespace

CharacterBehaviorRuntime::CharacterBehaviorRuntime(ResourceDatabase* database, IEntityLog* log,
                                                   KRMessageManager* messages)
    : m_assets(database != nullptr ? std::make_unique<DatabaseBehaviorAssets>(*database) : nullptr),
      m_log(log), m_services(messages, [] {
          // The setting's world, whichever it is when a climb looks for frames.
          PhysicsWorld* world = GetPhysicsWorld();
          return world != nullptr ? world->GetHavokWorld() : nullptr;
      }) {
    // Graphs holding the game's own nodes load from here on.
    RegisterGameNodeClasses(amv::behavior::ClassRegistry::Shared());
}

KRIntrusivePointer<IBehaviorCharacter>
CharacterBehaviorRuntime::LoadCharacter(const UnicodeStringToken& file) {
    const std::u16string path = TextOf(file);
    if (m_assets == nullptr || path.empty()) {
        return nullptr;
    }
    // Requested before anything is wrapped or logged, so a file the database cannot give leaves a
    // null answer and no "loaded" line.
    ResourceHandle project = m_assets->Request(path, kContainerResourceType);
    if (!project) {
        return nullptr;
    }
    if (m_log != nullptr) {
        std::string line = "behaviour character loaded " + NarrowOf(path);
        m_log->Line(line.c_str());
    }
    return KRIntrusivePointer<IBehaviorCharacter>(
        new RuntimeCharacter(new BehaviorCharacter(project), *m_assets, m_log));
}

KRIntrusivePointer<IBehaviorComponent>
CharacterBehaviorRuntime::CreateComponent(const BehaviorComponentArgs& args) {
    // The cast answers null for a null argument as well as for a foreign character, so one test
    // covers both.
    auto* character = dynamic_cast<RuntimeCharacter*>(args.character);
    if (character == nullptr || character->GetCharacter() == nullptr) {
        return nullptr;
    }
    BehaviorComponentSetup setup;
    setup.messages = args.messages;
    setup.character = character->GetCharacter();
    setup.physics = args.physics;
    // The setting's world, in which the graph's nodes find the ground under the animal.
    if (PhysicsWorld* world = GetPhysicsWorld()) {
        setup.world = world->GetHavokWorld();
    }
    setup.contextService = args.sequencer;
    setup.componentType = args.controllerType;
    setup.entity = args.entity;
    setup.fromCache = args.fromCache;
    setup.services = &m_services;
    KRIntrusivePointer<BehaviorComponent> component = MakeBehaviorComponent(setup);
    // The new pointer takes its own reference before component goes out of scope and drops the
    // first, so the object survives the return.
    return KRIntrusivePointer<IBehaviorComponent>(component.Get());
}

void BehaviorComponentStepper::Advance(IBehaviorComponent& behavior, float seconds) {
    // A component of another class is passed over without a sign to the caller.
    if (auto* component = dynamic_cast<BehaviorComponent*>(&behavior)) {
        component->Update(seconds);
    }
}

void BehaviorComponentStepper::ApplyMotion(IBehaviorComponent& behavior, float seconds,
                                           Matrix44& transform) {
    // For a component of another class the transform is left as it came in.
    if (auto* component = dynamic_cast<BehaviorComponent*>(&behavior)) {
        component->UpdatePose(seconds, transform);
    }
}

BehaviorComponentStepper& BehaviorComponentStepper::Shared() {
    // Built on the first call and kept to the end of the process; it has no fields, so one can
    // serve every caller.
    static BehaviorComponentStepper stepper;
    return stepper;
}
