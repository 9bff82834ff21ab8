/*
 * Limits droppings by passing each spawn to a tracker list with a fixed capacity. ReadCapacity is
 * static, so the number can be read from the pool file before a pool is constructed with it.
 */
#include "ai/set/PoopPool.h"

#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/RuleDescription.h"

// A negative capacity is raised to zero: -3 becomes 0.
PoopPool::PoopPool(KRMessageManager* messages, IEntityBuildServices* builder,
                   const FrameClock* clock, int32_t capacity)
    : m_drops(messages, builder, clock, capacity < 0 ? 0 : capacity) {}

PoopPool::~PoopPool() = default;

int32_t PoopPool::ReadCapacity(IResourceRequester* resources) {
    KRIntrusivePointer<IKRPropertyContainer> file =
        resources != nullptr
            ? resources->RequestPropertyMap(UnicodeStringToken(kFile), kResourceLoadSynchronous)
            : nullptr;
    static const StringToken kMaxDrops("MaxDrops");
    // Testing for the key first lets a file that really says 0 pass without a report.
    if (file == nullptr || !rule_description::Has(*file, kMaxDrops)) {
        ReportPropertyError("The droppings' file has no \"MaxDrops\"; animals drop nothing");
        return 0;
    }
    return rule_description::ReadInt(*file, kMaxDrops, 0);
}

// The token is ignored because the payload itself names the description.
Entity* PoopPool::Spawn(const StringToken&, IKRPropertyContainer& payload) {
    return m_drops.Spawn(payload, nullptr);
}
