/*
 * Follows backdrops as they come and go by message. A loading one has the entity descriptions it
 * lists fetched into the registry, and an unloading one has the ids on that list removed from it.
 * In between, a record per backdrop name holds the list, so the unload needs no more than the
 * name. The records stay sorted by name token, and the binary searches rely on that order.
 */
#include "app/flow/BackdropManager.h"

#include "app/flow/BackdropLoadingMessage.h"
#include "app/flow/StoryDataReads.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "resources/registry/EntityDescriptionRegistry.h"

#include <algorithm>

namespace {

const StringToken kKeyDescriptions("Descriptions");

// Lookup and insertion share this order; a search under another one would miss records.
bool NameBefore(const BackdropManager::BackdropDescriptionRecord& record, const StringToken& name) {
    return record.name < name;
}

} // namespace

BackdropManager::BackdropManager(EntityDescriptionRegistry* registry, KRMessageManager* dispatcher)
    : KRUListener(dispatcher), m_registry(registry) {
    if (dispatcher != nullptr) {
        dispatcher->Subscribe(MsgType::LoadingNewBackdropThroughPropertyMap, this);
        dispatcher->Subscribe(MsgType::UnloadingBackdrop, this);
    }
}

BackdropManager::~BackdropManager() = default;

void BackdropManager::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::LoadingNewBackdropThroughPropertyMap) {
        OnBackdropLoading(*message);
    } else if (message->GetTypeId() == MsgType::UnloadingBackdrop) {
        // An unloading message that carries no string token is dropped.
        if (const auto* withName = dynamic_cast<const StringTokenMessage*>(message)) {
            OnBackdropUnloading(withName->GetValue());
        }
    }
}

const BackdropManager::BackdropDescriptionRecord*
BackdropManager::FindRecord(const StringToken& name) const {
    auto it = std::lower_bound(m_records.begin(), m_records.end(), name, NameBefore);
    // The search stops at the first record not before the name, so equality must still be tested:
    // with A and C stored, a search for B stops at C.
    return it != m_records.end() && it->name == name ? &*it : nullptr;
}

void BackdropManager::OnBackdropLoading(KRMessage& message) {
    auto* loading = dynamic_cast<BackdropLoadingMessage*>(&message);
    // A failed cast ends up as a null backdrop too, so past the check below the message pointer is
    // known to be good for reading the name.
    const KRPropertyMap* backdrop = loading != nullptr ? loading->GetPayload() : nullptr;
    if (backdrop == nullptr) {
        return;
    }
    const KRIntrusivePointer<KRPropertyVector> descriptions(
        story_data::VectorAt(*backdrop, kKeyDescriptions));
    if (!descriptions) {
        return;
    }
    if (m_registry != nullptr) {
        for (int32_t index = 0; index < descriptions->Count(); ++index) {
            KRUnicodeString id;
            if (!story_data::WideTextOf(descriptions->HolderAt(index), id)) {
                continue;
            }
            // Only loads it: the registry keeps its own reference.
            KRIntrusivePointer<IKRPropertyContainer> description;
            m_registry->Get(description, UnicodeStringToken(id));
        }
    }
    const StringToken& name = loading->GetName();
    auto it = std::lower_bound(m_records.begin(), m_records.end(), name, NameBefore);
    if (it != m_records.end() && it->name == name) {
        // A name that is already recorded gets the new list in place, which keeps the names in the
        // vector unique.
        it->descriptions = descriptions;
    } else {
        m_records.insert(it, BackdropDescriptionRecord{name, descriptions});
    }
}

void BackdropManager::OnBackdropUnloading(const StringToken& name) {
    auto it = std::lower_bound(m_records.begin(), m_records.end(), name, NameBefore);
    if (it == m_records.end() || it->name != name) {
        return;
    }
    // Holds a reference of its own, because erasing the record drops the one it had while the loop
    // below still reads the list.
    const KRIntrusivePointer<KRPropertyVector> descriptions = it->descriptions;
    m_records.erase(it);
    if (m_registry == nullptr || !descriptions) {
        return;
    }
    for (int32_t index = 0; index < descriptions->Count(); ++index) {
        KRUnicodeString id;
        if (story_data::WideTextOf(descriptions->HolderAt(index), id)) {
            m_registry->Remove(UnicodeStringToken(id));
        }
    }
}
