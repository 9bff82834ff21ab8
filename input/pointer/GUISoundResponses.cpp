/*
 * Plays a global sound when a message names a GUI action. The constructor subscribes to the
 * message type and loads the configuration file, whose list of action and sound pairs becomes a
 * table sorted by action. Each message is then answered by a binary search, and an action without
 * an entry, or with an empty sound name, stays silent. With no resource requester or no file,
 * construction leaves the table empty.
 */
#include "input/pointer/GUISoundResponses.h"

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "world/build/BuildFeedbackServices.h"

#include <algorithm>

namespace {

// Compares an entry with a bare key, as std::lower_bound needs. Loading and lookup must share this
// order, or the search would miss entries.
bool ByAction(const std::pair<StringToken, StringToken>& entry, const StringToken& action) {
    return entry.first < action;
}

} // namespace

GUISoundResponses::GUISoundResponses(KRMessageManager* messages, ISoundSystem* sound,
                                     IResourceRequester* resources)
    : KRUListener(messages), m_sound(sound) {
    if (messages != nullptr && MsgType::GUIActionSoundResponse != 0) {
        messages->Subscribe(MsgType::GUIActionSoundResponse, this);
    }
    if (resources != nullptr) {
        KRIntrusivePointer<IKRPropertyContainer> file = resources->RequestPropertyMap(
            UnicodeStringToken(kConfigurationFile), kResourceLoadSynchronous);
        if (file != nullptr) {
            Load(*file);
        }
    }
}

GUISoundResponses::~GUISoundResponses() = default;

void GUISoundResponses::Load(const IKRPropertyContainer& configuration) {
    KRIntrusivePointer<KRPropertyVector> list;
    if (!KRPropertyMap::GetObjectRef(configuration, StringToken("GUIActionSoundResponseList"),
                                     list) ||
        list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const KRPropertyValueRef* holder = list->HolderAt(i);
        const auto* map =
            PayloadAs<MapPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
        const IKRPropertyContainer* entry = map != nullptr ? map->Get() : nullptr;
        // An element that is not a map is skipped and the rest still load.
        if (entry == nullptr) {
            continue;
        }
        StringToken action;
        StringToken sound;
        KRPropertyMap::GetStringToken(*entry, StringToken("GUISoundAction"), action);
        KRPropertyMap::GetStringToken(*entry, StringToken("SoundName"), sound);
        // Finds the first entry not below the action, which is either the action's own entry or
        // the place where inserting keeps the table sorted. An action listed twice therefore keeps
        // one entry, with the later sound.
        auto at = std::lower_bound(m_table.begin(), m_table.end(), action, ByAction);
        if (at != m_table.end() && at->first == action) {
            at->second = sound;
        } else {
            m_table.insert(at, {action, sound});
        }
    }
}

const StringToken* GUISoundResponses::Find(const StringToken& action) const {
    auto at = std::lower_bound(m_table.begin(), m_table.end(), action, ByAction);
    // The result points into the table, so it must not be kept across a Load, which may insert
    // entries.
    return at != m_table.end() && at->first == action ? &at->second : nullptr;
}

void GUISoundResponses::OnMessage(KRMessage* message) {
    const auto* request = dynamic_cast<const KRPropertyMapMessage*>(message);
    const KRPropertyMap* payload = request != nullptr ? request->GetPayload() : nullptr;
    StringToken action;
    if (payload != nullptr) {
        KRPropertyMap::GetStringToken(*payload, StringToken("GUISoundAction"), action);
    }
    const StringToken* sound = Find(action);
    if (sound != nullptr && !sound->IsEmpty() && m_sound != nullptr) {
        m_sound->PostGlobalEvent(*sound);
    }
}
