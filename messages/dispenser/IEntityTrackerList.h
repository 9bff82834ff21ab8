#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>
#include <memory>

class IKRPropertyContainer;
class IRandomGenerator;
class KRMessageManager;
class KRPropertyVector;
class Matrix44;

// The drop engine of an object dispenser: spawns entities from a list of descriptions and
// keeps track of those still in the world. The input layer supplies it.
class IEntityTrackerList {
public:
    virtual ~IEntityTrackerList() = default;

    // Spawns one description, picked at random, at the transform. The new entity (as its
    // properties), or null when the limit of live drops is reached or nothing could be made.
    virtual KRIntrusivePointer<IKRPropertyContainer> Drop(const Matrix44& transform) = 0;
    // Takes every entity it dropped out of the world; answers how many went.
    virtual int32_t RemoveAll() = 0;
};

// What a drop engine is made with. Nothing is owned; the engine takes its own reference to
// the descriptions and releases it when destroyed.
struct EntityTrackerListArguments {
    KRMessageManager* messageManager = nullptr;
    IRandomGenerator* random = nullptr;
    // Passed through from the dispenser's creator, unread here.
    void* firstCreatorArgument = nullptr;
    void* secondCreatorArgument = nullptr;
    // Live drops at most; all bits set means no limit.
    uint32_t limit = 0xFFFFFFFFu;
    // Never null and never empty: a dispenser with nothing to drop makes no engine.
    KRPropertyVector* descriptions = nullptr;
};

// Makes drop engines; the input layer installs its own in the dispenser factory.
class IEntityTrackerListFactory {
public:
    virtual ~IEntityTrackerListFactory() = default;

    // Null when no engine can be made.
    virtual std::unique_ptr<IEntityTrackerList>
    Create(const EntityTrackerListArguments& arguments) = 0;
};
