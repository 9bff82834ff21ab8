/*
 * Merges the hidden type numbers of several layers into one sorted list and pushes it to the
 * registered receivers. A bus message enters at OnMessage, which checks it and turns it into a
 * call on the registry; SetLayer then replaces one layer, rebuilds m_union and hands it round. A
 * receiver that joins later is brought up to date from the same m_union.
 */
#include "render/entity/HiddenMeshTypes.h"

#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ListPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"

#include <algorithm>
#include <set>

void HiddenMeshTypeRegistry::AddReceiver(IHiddenTypeReceiver* receiver) {
    if (receiver == nullptr) {
        return;
    }
    m_receivers.push_back(receiver);
    const std::vector<int32_t> copy = m_union;
    receiver->SetHiddenTypes(copy);
}

void HiddenMeshTypeRegistry::RemoveReceiver(IHiddenTypeReceiver* receiver) {
    auto found = std::find(m_receivers.begin(), m_receivers.end(), receiver);
    if (found == m_receivers.end()) {
        return;
    }
    receiver->SetHiddenTypes({});
    m_receivers.erase(found);
}

void HiddenMeshTypeRegistry::SetLayer(const std::vector<int32_t>& types, int32_t index) {
    if (index < 0) {
        return;
    }
    // Layers come into being on demand, with empty ones filling the gap: index 2 on an empty
    // registry makes three layers, of which 0 and 1 are empty.
    if (m_layers.size() <= static_cast<size_t>(index)) {
        m_layers.resize(static_cast<size_t>(index) + 1);
    }
    m_layers[static_cast<size_t>(index)] = types;
    // The union is rebuilt from scratch because a type dropped by one layer may still be hidden by
    // another. The set sorts and removes duplicates: layers {3, 1} and {1, 7} give 1, 3, 7.
    std::set<int32_t> all;
    for (const std::vector<int32_t>& layer : m_layers) {
        all.insert(layer.begin(), layer.end());
    }
    m_union.assign(all.begin(), all.end());
    for (IHiddenTypeReceiver* receiver : m_receivers) {
        // Each receiver reads its own copy, so a call that leads back into SetLayer and reassigns
        // m_union cannot change the list under it.
        const std::vector<int32_t> copy = m_union;
        receiver->SetHiddenTypes(copy);
    }
}

HiddenMeshTypeListener::HiddenMeshTypeListener(HiddenMeshTypeRegistry* registry,
                                               KRMessageManager* manager)
    : KRUListener(manager), m_registry(registry) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::AddOrRemoveHideableMesh, this);
        manager->Subscribe(MsgType::ToggleHiddenMeshes, this);
    }
}

HiddenMeshTypeListener::~HiddenMeshTypeListener() {
    if (GetManager() != nullptr) {
        GetManager()->Unsubscribe(MsgType::AddOrRemoveHideableMesh, this);
        GetManager()->Unsubscribe(MsgType::ToggleHiddenMeshes, this);
    }
}

void HiddenMeshTypeListener::OnMessage(KRMessage* message) {
    if (message == nullptr || m_registry == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::AddOrRemoveHideableMesh) {
        auto* hideable = dynamic_cast<HideableMeshMessage*>(message);
        if (hideable == nullptr) {
            return;
        }
        if (hideable->GetValue() != 0) {
            m_registry->AddReceiver(hideable->GetReceiver());
        } else {
            m_registry->RemoveReceiver(hideable->GetReceiver());
        }
    } else if (type == MsgType::ToggleHiddenMeshes && message->IsPropertyMapMessage()) {
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        if (payload == nullptr) {
            return;
        }
        static const StringToken kIndexKey("IntValue");
        static const StringToken kListKey("IntListValue");
        const int32_t* index = payload->GetValueOrDefault<int32_t>(kIndexKey, nullptr);
        const std::vector<int32_t>* list =
            PayloadAs<IntListPropertyValue>(payload->Get(kListKey)->GetValue());
        // Without an index the message means layer 0. The upper limit is checked here because
        // SetLayer has none of its own: 255 passes, 256 is dropped.
        const int32_t layer = index != nullptr ? *index : 0;
        if (layer < 0 || layer >= kMaxLayers) {
            return;
        }
        // A missing list counts as an empty one and so clears the layer's types.
        m_registry->SetLayer(list != nullptr ? *list : std::vector<int32_t>(), layer);
    }
}
