#pragma once

class IEntityCollection;

// The one thing the instance store asks of a setting's entity manager beyond its app-side
// interface: the collection of its entities, to place the instance's build records on.
class IEntityCollectionSource {
public:
    virtual ~IEntityCollectionSource() = default;
    virtual IEntityCollection& GetEntityCollection() = 0;
};
