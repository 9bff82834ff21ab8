#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"

#include <vector>

class IKRPropertyContainer;
class KRPropertyVector;

// What an object offers to interact with: per entry, the kind of interaction and the map
// that describes it. Shared by counted reference.
class InteractableList : public KRURefCounted {
public:
    struct Entry {
        Entry();
        Entry(const StringToken& type, IKRPropertyContainer* map);
        Entry(const Entry& other);
        Entry& operator=(const Entry& other);
        ~Entry();

        // The element map's "interactionType"; empty when the map has none.
        StringToken interactionType;
        KRIntrusivePointer<IKRPropertyContainer> description;
    };

    InteractableList();
    ~InteractableList() override;

    InteractableList(const InteractableList&) = delete;
    InteractableList& operator=(const InteractableList&) = delete;

    // One entry per element of the vector, in order. Elements that hold no map are skipped
    // (a data file may put anything into a vector).
    static InteractableList* CreateFromVector(const KRPropertyVector& vector);

    void Add(const StringToken& type, IKRPropertyContainer* map);
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    size_t GetCount() const { return m_entries.size(); }

private:
    std::vector<Entry> m_entries;
};
