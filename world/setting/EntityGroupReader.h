#pragma once

#include "core/strings/KRUnicodeString.h"
#include "world/SurfaceTypeTable.h"

#include <memory>
#include <vector>

class IKRPropertyContainer;
class StringToken;

// One entity group: the names of its entity descriptions, in list order, and whether adult or
// baby animals leave it out.
struct EntityGroupRecord final : IBuildableDescriptionEntry {
    std::vector<KRUnicodeString> descriptionNames;
    bool adultDisable = false;
    bool babyDisable = false;
};

// Reads the entries of "EntityGroupIDToDescMap" for the entity-group mapper.
class EntityGroupReader : public IBuildableDescriptionList {
public:
    ~EntityGroupReader() override = default;

    // Sets groupId to the entry's "EntityGroupID" (empty when absent); null when the entry
    // names no description.
    virtual std::unique_ptr<EntityGroupRecord> Read(const IKRPropertyContainer& entry,
                                                    StringToken& groupId);

    std::unique_ptr<IBuildableDescriptionEntry> MakeEntry(IKRPropertyContainer& element,
                                                          StringToken& groupId) override;
};
