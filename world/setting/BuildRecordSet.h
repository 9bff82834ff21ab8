#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>

class IEntityCollection;
class IEntityResolver;
class KRMessageManager;
class KRPropertyVector;

// What the instance store asks of the build records of an exhibit: the records of what was
// built in each build slot, which the build-item placer makes (BuildOptionList).

// One build slot's record.
class IBuildRecord : public KRURefCounted {
public:
    virtual const StringToken& GetName() const = 0;
    // A preview's root waits in the store until the store settles it.
    virtual bool IsPreviewRoot() const = 0;
    // The record of the current choice's child slot of that name, or null.
    virtual IBuildRecord* FindChoiceChild(const StringToken& slotName) = 0;
};

// The build records of one instance.
class IBuildRecordSet {
public:
    virtual ~IBuildRecordSet() = default;
    // Stores the record or merges it into the stored one of its slot; the stored record, or
    // null when none was kept.
    virtual IBuildRecord* StoreRecord(IBuildRecord& record) = 0;
    // A record of that slot GUID, or one of its children, resets itself; true once one did.
    virtual bool OfferBuildingPoint(uint32_t slotGuid) = 0;
    // Searched through child records; 0 never matches.
    virtual IBuildRecord* FindRecordById(uint32_t slotGuid) = 0;
    // Top-level records only.
    virtual IBuildRecord* FindRecordByName(const StringToken& slotName) = 0;
    virtual void Settle(IBuildRecord& record) = 0;
    // Appends the records as maps (the "InExhibitBuildingEntityInstances" list).
    virtual void Write(KRPropertyVector& out) const = 0;
    // Records read from such a list, after those held.
    virtual void Append(const KRPropertyVector& records) = 0;
    // Posts "PlaceBuildItem" for the entity of each record found among the entities.
    virtual void Place(KRMessageManager* messages, IEntityCollection& entities,
                       IEntityResolver* resolver) = 0;
};

class IBuildRecordSetFactory {
public:
    virtual ~IBuildRecordSetFactory() = default;
    virtual std::unique_ptr<IBuildRecordSet> Create(KRMessageManager* messages) = 0;
};
