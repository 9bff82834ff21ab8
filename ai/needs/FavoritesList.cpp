/*
 * Answers whether an object's description name belongs to one of the animal's favourite groups,
 * and records which favourites the player has found. The list is fetched once, at construction;
 * both public methods then walk it and leave the group lookup to GroupHolds, which asks the mapper
 * again on each call. The discovered mark is kept in the list's own maps, not in this class.
 */
#include "ai/needs/FavoritesList.h"

#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/SurfaceTypeTable.h"
#include "world/setting/EntityGroupReader.h"

namespace {

const StringToken kFavoritesKeyList("FavoritesList");
const StringToken kFavoritesKeyObject("FavoriteObject");
const StringToken kFavoritesKeyDiscovered("FavoriteDiscovered");

} // namespace

FavoritesList::FavoritesList(const EntityHandle& animal, const EntityGroupIDMapper* groups,
                             KRMessageManager* messages)
    : m_groups(groups), m_messages(messages) {
    // A handle that no longer resolves leaves the list null, which both public methods treat as
    // having no favourites.
    if (const Entity* entity = animal.Get()) {
        m_favourites = rule_description::ReadVector(*entity, kFavoritesKeyList);
    }
}

FavoritesList::~FavoritesList() = default;

bool FavoritesList::GroupHolds(const IKRPropertyContainer& favourite,
                               const KRUnicodeString& descriptionName) const {
    if (m_groups == nullptr) {
        return false;
    }
    // A favourite naming no group names the empty one, which no group is.
    const StringToken group =
        rule_description::ReadToken(favourite, kFavoritesKeyObject, StringToken());
    // A failed lookup and a record of another kind both come out of the cast as null, so one test
    // covers them.
    const auto* record = dynamic_cast<const EntityGroupRecord*>(m_groups->Find(group));
    if (record == nullptr) {
        return false;
    }
    for (const KRUnicodeString& name : record->descriptionNames) {
        if (!name.NotEquals(descriptionName)) {
            return true;
        }
    }
    return false;
}

bool FavoritesList::IsFavorite(const KRUnicodeString& descriptionName) const {
    if (m_favourites == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < m_favourites->Count(); ++i) {
        const IKRPropertyContainer* favourite =
            rule_description::HeldMap(m_favourites->HolderAt(i));
        if (favourite != nullptr && GroupHolds(*favourite, descriptionName)) {
            return true;
        }
    }
    return false;
}

void FavoritesList::MarkDiscovered(const KRUnicodeString& descriptionName) {
    if (m_favourites == nullptr) {
        return;
    }
    for (int32_t i = 0; i < m_favourites->Count(); ++i) {
        IKRPropertyContainer* favourite = rule_description::HeldMap(m_favourites->HolderAt(i));
        // The discovered flag is what limits the message to one per favourite: a second call with
        // the same name skips here. The walk does not stop at the first match as IsFavorite does,
        // so a name held by the groups of two unmarked favourites marks both and sends two
        // messages.
        if (favourite == nullptr || !GroupHolds(*favourite, descriptionName) ||
            rule_description::ReadBool(*favourite, kFavoritesKeyDiscovered, false)) {
            continue;
        }
        // Set before the send, so a listener that reads the list in response finds the favourite
        // already marked. Without a manager the mark is still made.
        KRPropertyMap::SetBool(*favourite, kFavoritesKeyDiscovered, true);
        if (m_messages != nullptr) {
            KRMessage discovered(MsgType::FavoriteDiscovered);
            m_messages->Send(&discovered);
        }
    }
}
