/*
 * Builds the property maps, lists and messages that the economy tests feed in, and records the
 * messages that come out. The small builders turn brace lists into the containers a parsed data
 * file would give, so a test can state its data inline. SendPropertyMap pushes such a map through
 * the message manager, and MessageLog, subscribed to that same manager, keeps what was sent in
 * response. Tests read the log straight after a send, so they rely on delivery being finished when
 * Send returns.
 */
#pragma once

#include "PropertyMapFiles.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/ValueMessages.h"
#include "progression/economy/ProgressionData.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

using FileTable = PropertyMapFiles;

inline KRIntrusivePointer<IKRPropertyContainer> Map() {
    return NewDataMap();
}

// A map of string tokens.
inline KRIntrusivePointer<IKRPropertyContainer>
TokenMap(std::initializer_list<std::pair<const char*, const char*>> entries) {
    KRIntrusivePointer<IKRPropertyContainer> map = NewDataMap();
    for (const auto& entry : entries) {
        KRPropertyMap::SetStringToken(*map, StringToken(entry.first), StringToken(entry.second));
    }
    return map;
}

// Keeps the order of the brace list, which matters where a reader treats the first definition or a
// parent's position specially.
inline KRIntrusivePointer<KRPropertyVector>
MapList(std::initializer_list<KRIntrusivePointer<IKRPropertyContainer>> maps) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& map : maps) {
        AppendListMap(*list, map.Get());
    }
    return list;
}

inline KRIntrusivePointer<KRPropertyVector> TokenList(std::initializer_list<const char*> tokens) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* token : tokens) {
        AppendListIdentifier(*list, StringToken(token));
    }
    return list;
}

// Every message of the given types, with the value that tells them apart.
class MessageLog final : public KRUListener {
public:
    struct Entry {
        int32_t type;
        int32_t intValue;
        StringToken token;
        KRIntrusivePointer<KRPropertyMap> payload;
    };

    // Hears only the listed types, and only from construction on. A type left out here counts as 0
    // in every later check.
    MessageLog(KRMessageManager* manager, std::initializer_list<int32_t> types)
        : KRUListener(manager) {
        for (int32_t type : types) {
            manager->Subscribe(type, this);
        }
    }

    void OnMessage(KRMessage* message) override {
        // Messages that carry no integer keep the value 0, so a 0 in Values can also mean that the
        // message was not an IntMessage.
        Entry entry{message->GetTypeId(), 0, StringToken(), nullptr};
        if (const auto* value = dynamic_cast<const IntMessage*>(message)) {
            entry.intValue = value->GetValue();
        }
        // The message may live on the sender's stack, as in SendPropertyMap, so the entry holds a
        // payload pointer of its own that stays valid after the send.
        if (message->IsPropertyMapMessage()) {
            entry.payload = KRIntrusivePointer<KRPropertyMap>(
                static_cast<KRPropertyMapMessage*>(message)->CopyPayload());
        }
        entries.push_back(entry);
    }

    size_t Count(int32_t type) const {
        size_t count = 0;
        for (const Entry& entry : entries) {
            count += entry.type == type ? 1 : 0;
        }
        return count;
    }

    // The integer values of one type's messages, in the order heard.
    std::vector<int32_t> Values(int32_t type) const {
        std::vector<int32_t> values;
        for (const Entry& entry : entries) {
            if (entry.type == type) {
                values.push_back(entry.intValue);
            }
        }
        return values;
    }

    std::vector<Entry> entries;
};

inline void SendPropertyMap(KRMessageManager& manager, int32_t type,
                            KRIntrusivePointer<IKRPropertyContainer> payload = nullptr) {
    // The cast gives null for a null payload and also for a container that is not a KRPropertyMap,
    // so both are sent as a message without a map.
    KRPropertyMapMessage message(type, dynamic_cast<KRPropertyMap*>(payload.Get()));
    manager.Send(&message);
}
