#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "messages/dispenser/IEntityTrackerList.h"
#include "world/spawn/EntityTrackerList.h"

#include <memory>

class FrameClock;
class IEntityBuildServices;
class IRandomGenerator;

// An object dispenser's drop engine: one random entry of its descriptions, built through the
// current setting's entities at the launch transform and tracked until it leaves the world.
class DispenserDropEngine final : public IEntityTrackerList {
public:
    // The builder and clock are not owned; the engine holds its own reference to the list.
    DispenserDropEngine(const EntityTrackerListArguments& arguments, IEntityBuildServices* builder,
                        const FrameClock* clock);

    KRIntrusivePointer<IKRPropertyContainer> Drop(const Matrix44& transform) override;
    // The number of drops (groups) taken out of the world.
    int32_t RemoveAll() override;

private:
    IRandomGenerator* m_random;
    KRIntrusivePointer<KRPropertyVector> m_descriptions;
    EntityTrackerList m_tracker;
};

// Makes the dispensers' drop engines over the current setting's entity builder; before a
// builder is given no engine is made and dispensers drop nothing.
class DispenserDropEngines final : public IEntityTrackerListFactory {
public:
    void Connect(IEntityBuildServices* builder, const FrameClock* clock) {
        m_builder = builder;
        m_clock = clock;
    }
    std::unique_ptr<IEntityTrackerList>
    Create(const EntityTrackerListArguments& arguments) override;

private:
    IEntityBuildServices* m_builder = nullptr;
    const FrameClock* m_clock = nullptr;
};
