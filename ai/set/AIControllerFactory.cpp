/*
 * Builds an animal's whole AI as an ordered list of controllers wrapped in one container. Create
 * first resolves the entity and its two tables and gives up with null when one is missing, then
 * reads three optional description maps and asks the member maker for one controller after
 * another. The order of those requests is the order in which the container steps the members. The
 * rest is a template that hands trust and energy controllers their clock and behaviour component,
 * and a member that runs the behaviour states on each update.
 */
#include "ai/set/AIControllerFactory.h"

#include "ai/states/BehaviorStateController.h"
#include "ai/trust/EnergyController.h"
#include "ai/trust/TrustController.h"
#include "core/refs/EntityHandle.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"

#include <string>

using namespace rule_description;

namespace {

const StringToken kSetKeyTable("VariableTable");
const StringToken kSetKeyStates("BehaviorControllerManagerDescription");
const StringToken kSetKeyReactions("AttentionEventReactionControllerDescription");
const StringToken kSetKeyHeadlook("HeadlookControllerDescription");

// Dropping null answers here keeps gaps out of the list, so its size is the number of members
// really made.
void Add(std::vector<std::unique_ptr<KRController>>& members,
         std::unique_ptr<KRController> member) {
    if (member != nullptr) {
        members.push_back(std::move(member));
    }
}

} // namespace

KRController* AIControllerFactory::Create(KRMessageManager* messages, const EntityHandle& animal,
                                          IKRPropertyContainer& description) {
    Entity* entity = animal.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    const char* name = entity->GetName().CStr();
    // The entity holds its table as a map; a description may hand one over as a table value.
    KRIntrusivePointer<IKRPropertyContainer> held = ReadMap(*entity, kSetKeyTable);
    // The map form wins; the table value is looked up only when the entity gives no map.
    IKRPropertyContainer* table = held != nullptr ? held.Get() : ReadVariableTable(*entity);
    // Members keep pointers into both tables for their whole life.
    if (table == nullptr || FindPerceptionContainer(entity) == nullptr) {
        ReportPropertyError("An animal [%s] has no %s; it gets no AI", name != nullptr ? name : "",
                            table == nullptr ? "variable table" : "perception table");
        return nullptr;
    }
    // A description entry that is no map counts as absent.
    KRIntrusivePointer<IKRPropertyContainer> states = ReadMap(description, kSetKeyStates);
    KRIntrusivePointer<IKRPropertyContainer> reactions = ReadMap(description, kSetKeyReactions);
    KRIntrusivePointer<IKRPropertyContainer> headlook = ReadMap(description, kSetKeyHeadlook);
    // The states maker takes its description by reference and runs in both variants, so a missing
    // map becomes an empty one. Reactions and head-look are skipped instead.
    if (states == nullptr) {
        states = KRIntrusivePointer<IKRPropertyContainer>(new KRPropertyMap());
    }

    std::vector<std::unique_ptr<KRController>> members;
    IAISetMemberFactories& make = m_members;
    if (!m_simple) {
        Add(members, make.CreateSenses(messages, animal, table));
    }
    Add(members, make.CreateBehaviorStates(messages, animal, table, *states));
    if (!m_simple) {
        Add(members, make.CreateToolWellPanel(messages, animal, table));
        Add(members, make.CreateTrust(messages, animal, table));
        Add(members, make.CreateEnergy(messages, animal, table));
        Add(members, make.CreateVariableSetter(messages, animal, table));
        Add(members, make.CreatePerformance(messages, animal, table));
        if (reactions != nullptr) {
            Add(members, make.CreateReactions(messages, animal, table, *reactions));
        }
    }
    if (headlook != nullptr) {
        Add(members, make.CreateHeadlook(messages, animal, table, *headlook));
    }
    if (!m_simple) {
        Add(members, make.CreateMovement(messages, animal, table));
    }
    // Taken before the move below empties the list. With no null answers a full set counts 8, or
    // 10 with reactions and head-look; a simple set counts 1 or 2.
    const size_t count = members.size();
    std::unique_ptr<KRController> container =
        make.CreateContainer(messages, m_owner, animal, std::move(members), table);
    if (container != nullptr && m_observer != nullptr) {
        m_observer->OnSetBuilt(animal, count);
    }
    // Ownership passes to the caller as a raw pointer; a failed container comes out as null, and
    // the observer has not been told.
    return container.release();
}

// An entity that is gone yields a null behaviour component; the controller's own Create still runs
// and decides.
template <class Controller>
std::unique_ptr<KRController>
DriftControllerFactory<Controller>::Create(KRMessageManager* messages, const EntityHandle& animal,
                                           IKRPropertyContainer* table) const {
    Entity* entity = animal.Get();
    return Controller::Create(messages, m_owner, animal, table,
                              entity != nullptr ? FindBehaviorComponent(entity) : nullptr, m_clock);
}

// The template's body is visible only here and the header declares these two extern, so another
// controller type needs its own line.
template class DriftControllerFactory<TrustController>;
template class DriftControllerFactory<EnergyController>;

BehaviorStateMember::BehaviorStateMember(KRMessageManager* messages, uint32_t owner,
                                         std::unique_ptr<BehaviorStateController> states)
    : KRController(messages, owner), m_states(std::move(states)) {}

// Defined here because the unique_ptr needs the complete BehaviorStateController, which the header
// only forward-declares.
BehaviorStateMember::~BehaviorStateMember() = default;

void BehaviorStateMember::Update() {
    if (m_states != nullptr) {
        m_states->Execute();
    }
}
