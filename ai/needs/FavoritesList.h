#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"

class EntityGroupIDMapper;
class IKRPropertyContainer;
class KRMessageManager;
class KRPropertyVector;
class KRUnicodeString;

// An animal's favourite objects: its "FavoritesList", one map per favourite naming an entity
// group under "FavoriteObject" and whether the player found it under "FavoriteDiscovered".
class FavoritesList {
public:
    // Takes a reference to the animal's list (none when it has none). The mapper and the
    // manager are not owned; a null mapper makes every group empty.
    FavoritesList(const EntityHandle& animal, const EntityGroupIDMapper* groups,
                  KRMessageManager* messages);
    virtual ~FavoritesList();

    FavoritesList(const FavoritesList&) = delete;
    FavoritesList& operator=(const FavoritesList&) = delete;

    // Whether a favourite's group holds the description name (exact, case-sensitive).
    bool IsFavorite(const KRUnicodeString& descriptionName) const;
    // Marks every favourite whose group holds the name; each one newly marked sends
    // "FavoriteDiscovered" to all listeners.
    void MarkDiscovered(const KRUnicodeString& descriptionName);

private:
    bool GroupHolds(const IKRPropertyContainer& favourite,
                    const KRUnicodeString& descriptionName) const;

    KRIntrusivePointer<KRPropertyVector> m_favourites;
    const EntityGroupIDMapper* m_groups;
    KRMessageManager* m_messages;
};
