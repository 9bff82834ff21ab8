/*
 * Each phase method hands its key to RunHandlers, which links a guard on its own stack into m_runs
 * and lets WalkHandlers do the work. The walk gathers the target's handler lists, picks the maps
 * whose type equals this interaction's kind and applies their operators one after another. Runs
 * can nest, because an operator may start another phase of the same interaction. The guards are
 * what lets a walk outlive the object it began on.
 */
#include "world/OperatorEntityInteraction.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "world/Entity.h"
#include "world/EntityTests.h"

#include <new>

namespace {

const StringToken kInteractionKeyBegin("OnEntityInteractionBegin");
const StringToken kInteractionKeyRunning("OnEntityInteractionRunning");
const StringToken kInteractionKeyEnd("OnEntityInteractionEnd");
const StringToken kInteractionKeyType("EntityInteractionType");
const StringToken kInteractionKeyOperator("Operator");
const StringToken kInteractionKeyOperatorTarget("OperatorTarget");
const StringToken kInteractionKeyInteracting("InteractingEntity");
const StringToken kInteractionTargetInitiator("Initiator");
const StringToken kInteractionTargetTarget("Target");

} // namespace

void OperatorEntityInteraction::OnBegin() {
    RunHandlers(kInteractionKeyBegin);
}

void OperatorEntityInteraction::OnRunning() {
    RunHandlers(kInteractionKeyRunning);
}

void OperatorEntityInteraction::OnEnd() {
    RunHandlers(kInteractionKeyEnd);
}

OperatorEntityInteraction::~OperatorEntityInteraction() {
    // All nested runs are marked, not just the innermost: if a Begin operator ends the interaction
    // and an End operator gets it deleted, two guards are linked and both walks have to stop.
    for (RunGuard* run = m_runs; run != nullptr; run = run->outer) {
        run->alive = false;
    }
}

void OperatorEntityInteraction::RunHandlers(const StringToken& phase) {
    RunGuard guard;
    guard.outer = m_runs;
    m_runs = &guard;
    WalkHandlers(phase, guard);
    // After a deletion m_runs is gone with the object, and only the guard on this stack may still
    // be read.
    if (guard.alive) {
        m_runs = guard.outer;
    }
}

void OperatorEntityInteraction::WalkHandlers(const StringToken& phase, const RunGuard& guard) {
    Entity* target = GetTarget().Get();
    if (target == nullptr || GetInitiator().Get() == nullptr) {
        return;
    }
    // A list of this run's own, holding the lists: an operator may begin or end another
    // interaction, or rewrite the target's handlers, while this one walks them.
    std::vector<KRPropertyValueRef*> found;
    target->CollectIfPresent(phase, found);
    std::vector<KRIntrusivePointer<KRPropertyVector>> lists;
    for (const KRPropertyValueRef* holder : found) {
        const auto* list =
            holder != nullptr ? PayloadAs<VectorPropertyValue>(holder->GetValue()) : nullptr;
        if (list != nullptr && *list) {
            lists.push_back(*list);
        }
    }
    for (const KRIntrusivePointer<KRPropertyVector>& list : lists) {
        // The list is held but not copied, and Count is read again on each pass, so a handler
        // appended by an operator runs in this same walk.
        for (int32_t i = 0; i < list->Count(); ++i) {
            const KRPropertyValueRef* holder = list->HolderAt(i);
            const auto* element =
                holder != nullptr ? PayloadAs<MapPropertyValue>(holder->GetValue()) : nullptr;
            if (element == nullptr || !*element) {
                continue;
            }
            // This reference keeps the handler map alive even if its own operator takes it off the
            // list.
            const KRIntrusivePointer<IKRPropertyContainer> handler(*element);
            const int32_t* type = handler->GetValueOrDefault<int32_t>(kInteractionKeyType, nullptr);
            // A handler without a type matches no interaction; there is no wildcard.
            if (type == nullptr || *type != GetKind()) {
                continue;
            }
            const KRIntrusivePointer<IPropertyMapOperator> op(
                OperatorOf(handler->Get(kInteractionKeyOperator)));
            if (!op) {
                continue;
            }
            const StringToken* aim =
                handler->GetValueOrDefault<StringToken>(kInteractionKeyOperatorTarget, nullptr);
            // Only a missing aim falls back to the target; an aim that names neither side runs
            // nothing.
            const StringToken& side = aim != nullptr ? *aim : kInteractionTargetTarget;
            // Looked up at each call: an earlier operator may have removed either entity.
            if (side == kInteractionTargetInitiator) {
                if (Entity* initiator = GetInitiator().Get()) {
                    op->Apply(*initiator);
                }
                // This has to come before the next pass, which calls GetKind() and would touch a
                // deleted object.
                if (!guard.alive) {
                    return;
                }
            } else if (side == kInteractionTargetTarget) {
                if (Entity* current = GetTarget().Get()) {
                    // Written before the operator runs so that it can find the other side on the
                    // target. The entry stays there afterwards, and the initiator gets no such
                    // entry.
                    KRPropertyMap::SetEntityHandle(*current, kInteractionKeyInteracting,
                                                   GetInitiator());
                    op->Apply(*current);
                }
                if (!guard.alive) {
                    return;
                }
            }
        }
    }
}

EntityInteraction* OperatorInteractionMaker::Make(const EntityHandle& initiator,
                                                  const EntityHandle& target, int32_t type,
                                                  std::vector<KRPropertyValueRef*>* scratch) {
    // Yields null instead of throwing when memory runs out.
    return new (std::nothrow) OperatorEntityInteraction(initiator, target, type, scratch);
}
