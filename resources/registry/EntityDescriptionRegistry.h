#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <map>

class IKRPropertyContainer;
class IMemoryReportSink;
class ResourceDatabase;

// Entity descriptions by id: asked for an id, answers the description it holds or loads it as
// a property-map resource and keeps it. Ids are kept in lower case, so ids that differ only in
// case share one description. Main thread only.
class EntityDescriptionRegistry {
public:
    // Neither is owned; the database outlives the registry. sink may be null (nothing is
    // reported).
    explicit EntityDescriptionRegistry(ResourceDatabase& database,
                                       IMemoryReportSink* sink = nullptr);
    EntityDescriptionRegistry(const EntityDescriptionRegistry&) = delete;
    EntityDescriptionRegistry& operator=(const EntityDescriptionRegistry&) = delete;
    // Releases every description.
    virtual ~EntityDescriptionRegistry();

    // Stores under "Descriptions" a property vector of the held descriptions, in map order.
    virtual void ListDescriptions(IKRPropertyContainer& map) const;
    virtual void Clear();
    // Nothing happens for an id that is not held.
    virtual void Remove(const UnicodeStringToken& id);
    // The description of id, loaded (type 21, cached) when it is not held yet; out is null when
    // it cannot be had, and nothing is stored then.
    virtual void Get(KRIntrusivePointer<IKRPropertyContainer>& out, const UnicodeStringToken& id);
    // Get with an 8-bit (UTF-8) id.
    virtual void GetByName(KRIntrusivePointer<IKRPropertyContainer>& out, const StringToken& id);

    // Stores description under id (already lower case); a second description for an id
    // replaces the first, with a report.
    void Add(const UnicodeStringToken& id, IKRPropertyContainer* description);

    size_t GetCount() const { return m_descriptions.size(); }
    bool Holds(const UnicodeStringToken& id) const;

    static constexpr const char* kDuplicateIdText = "Entity Description with id already exists";

private:
    ResourceDatabase& m_database;
    IMemoryReportSink* m_sink;
    // Keyed by the lower-case id; ordered by token identity, so the order means nothing.
    std::map<UnicodeStringToken, KRIntrusivePointer<IKRPropertyContainer>> m_descriptions;
};
