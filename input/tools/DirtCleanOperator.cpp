/*
 * Turns a stroke over an animal into dirt removed or added, once per update. The constructor
 * collects the tool's reactions and particle settings; each update then works out a signed
 * strength from the source, the frame time and the tool's data, and passes it to the target's
 * cleaner at the stroke's texture coordinates. The result goes into one event map that is refilled
 * every time and handed to the reactions in turn.
 */
#include "input/tools/DirtCleanOperator.h"

#include "core/util/FrameClock.h"
#include "input/tools/DirtCleaner.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/controllers/DirtController.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>
#include <cmath>

namespace {

struct CleanKeys {
    StringToken amount{"CleanAmount"};
    StringToken radius{"CleanRadius"};
    StringToken dirtyParticles{"DirtyParticles"};
    StringToken cleanParticles{"CleanParticles"};
    StringToken reactions{"DirtCleanReactions"};
    StringToken cleaner{"DirtCleaner"};
    StringToken removed{"AmountRemoved"};
    StringToken pctDirty{"PctDirty"};
    StringToken tried{"AmountTriedToRemove"};
    StringToken transform{"BrushTransform"};
};

const CleanKeys& CleanKeyTable() {
    static const CleanKeys keys;
    return keys;
}

// Null when there is no holder or its value is not an operator, which lets the constructor try a
// single reaction first and then a list.
IPropertyMapOperator* HeldOperator(const KRPropertyValueRef* holder) {
    const auto* op =
        PayloadAs<OperatorObjectValue>(holder != nullptr ? holder->GetValue() : nullptr);
    return op != nullptr ? op->Get() : nullptr;
}

// Both casts must succeed: the property has to hold a cleaner value, and the object inside has to
// be a DirtCleaner. Otherwise the stroke changes no dirt.
DirtCleaner* FindCleaner(const Entity& target) {
    const KRPropertyValueRef* holder = target.Get(CleanKeyTable().cleaner);
    const auto* value =
        dynamic_cast<const DirtCleanerValue*>(holder != nullptr ? holder->GetValue() : nullptr);
    return value != nullptr ? dynamic_cast<DirtCleaner*>(value->Get()) : nullptr;
}

} // namespace

DirtCleanOperator::DirtCleanOperator(const StrokeRecord* record, const FrameClock* clock,
                                     std::unique_ptr<CleanAmountSource> source,
                                     IKRPropertyContainer* tool)
    : m_record(record), m_clock(clock), m_source(std::move(source)), m_tool(tool),
      m_event(new KRPropertyMap()) {
    if (tool == nullptr || m_event == nullptr) {
        return;
    }
    const CleanKeys& keys = CleanKeyTable();
    for (const StringToken* key : {&keys.dirtyParticles, &keys.cleanParticles}) {
        const KRPropertyValueRef* holder = tool->Get(*key);
        // A particle setting the tool lacks stays absent from the event map too.
        if (holder != nullptr && holder->GetValue() != nullptr) {
            m_event->Insert(*key, KRPropertyValueRef::Clone(holder));
        }
    }
    // One reaction or a list of them, run in list order.
    if (IPropertyMapOperator* single = HeldOperator(tool->Get(keys.reactions))) {
        m_reactions.emplace_back(single);
    } else if (KRIntrusivePointer<KRPropertyVector> list =
                   rule_description::ReadVector(*tool, keys.reactions)) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            // List entries that hold no operator are skipped.
            if (IPropertyMapOperator* op = HeldOperator(list->HolderAt(i))) {
                m_reactions.emplace_back(op);
            }
        }
    }
}

DirtCleanOperator::~DirtCleanOperator() = default;

void DirtCleanOperator::Update() {
    if (m_record == nullptr || !m_record->hit || m_source == nullptr || m_tool == nullptr) {
        return;
    }
    const CleanKeys& keys = CleanKeyTable();
    // Without a clock the frame time is 0, so the amount is 0 and the update ends early.
    const float frameTime = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    const float cleanAmount = owner_reads::Float(*m_tool, keys.amount, 0.0f);
    const float radius = owner_reads::Float(*m_tool, keys.radius, 0.0f);
    // A source amount of 2, a frame time of 0.02 and a "CleanAmount" of 5 give 0.2.
    float amount = m_source->Amount() * frameTime * cleanAmount;
    // A broken amount or radius in the tool's data cleans nothing.
    if (!std::isfinite(amount) || !std::isfinite(radius)) {
        return;
    }
    amount = std::clamp(amount, -1.0f, 1.0f);
    // Nothing is stored on this path, so the last amount and last removed keep the values of an
    // earlier update.
    if (amount == 0.0f) {
        return;
    }
    m_lastAmount = amount;
    float removed = 0.0f;
    Entity* target = m_record->GetTarget();
    DirtCleaner* cleaner = target != nullptr ? FindCleaner(*target) : nullptr;
    if (cleaner != nullptr) {
        const float u = m_record->texCoord[0];
        const float v = m_record->texCoord[1];
        // Both calls take a positive strength, and the choice of call gives the direction: an
        // amount of -0.2 becomes AddDirtAtPoint with 0.2.
        removed = amount < 0.0f
                      ? static_cast<float>(-cleaner->AddDirtAtPoint(u, v, radius, -amount))
                      : static_cast<float>(cleaner->RemoveDirtAtPoint(u, v, radius, amount));
    }
    m_lastRemoved = removed;
    // Reactions also run when no cleaner was found; "AmountRemoved" is then 0.
    if (m_reactions.empty() || m_event == nullptr) {
        return;
    }
    // The animal may have gone while the dirt was booked.
    target = m_record->GetTarget();
    KRPropertyMap::SetFloat(*m_event, keys.removed, removed);
    // Read after the cleaning, so reactions see the level the stroke left behind.
    KRPropertyMap::SetFloat(*m_event, keys.pctDirty,
                            target != nullptr ? owner_reads::Float(*target, keys.pctDirty, 0.0f)
                                              : 0.0f);
    KRPropertyMap::SetFloat(*m_event, keys.tried, amount);
    KRPropertyMap::SetTransform(*m_event, keys.transform, m_record->frame);
    for (const auto& reaction : m_reactions) {
        reaction->Apply(*m_event);
    }
}
