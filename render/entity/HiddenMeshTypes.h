#pragma once

#include "messages/KRMessage.h"
#include "messages/KRUListener.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KRMessageManager;

// Anything that draws models and hides the meshes of given type numbers on all of them.
class IHiddenTypeReceiver {
public:
    virtual ~IHiddenTypeReceiver() = default;
    virtual void SetHiddenTypes(const std::vector<int32_t>& types) = 0;
};

// "AddOrRemoveHideableMesh": a receiver and 1 to register it, 0 to let it go. The receiver is
// not counted; the sender keeps it alive for the send.
class HideableMeshMessage final : public KRMessage {
public:
    HideableMeshMessage(int32_t typeId, IHiddenTypeReceiver* receiver, int32_t value)
        : KRMessage(typeId), m_receiver(receiver), m_value(value) {}

    IHiddenTypeReceiver* GetReceiver() const { return m_receiver; }
    int32_t GetValue() const { return m_value; }

private:
    IHiddenTypeReceiver* m_receiver;
    int32_t m_value;
};

// Independent requesters (the cameras) each own a layer of hidden types; every receiver is
// told the sorted union whenever a layer changes. Layers are only ever emptied, never
// removed, so that the requesters' indexes stay put.
class HiddenMeshTypeRegistry {
public:
    // The receiver gets the current union at once.
    void AddReceiver(IHiddenTypeReceiver* receiver);
    // A registered receiver is shown everything again before it goes; others change nothing.
    void RemoveReceiver(IHiddenTypeReceiver* receiver);
    void SetLayer(const std::vector<int32_t>& types, int32_t index);

    const std::vector<int32_t>& GetUnion() const { return m_union; }
    size_t GetLayerCount() const { return m_layers.size(); }
    size_t GetReceiverCount() const { return m_receivers.size(); }

private:
    std::vector<IHiddenTypeReceiver*> m_receivers;
    std::vector<std::vector<int32_t>> m_layers;
    std::vector<int32_t> m_union;
};

// The registry's side of the bus: "AddOrRemoveHideableMesh" and "ToggleHiddenMeshes"
// ("IntValue" the layer, "IntListValue" its types).
class HiddenMeshTypeListener final : public KRUListener {
public:
    HiddenMeshTypeListener(HiddenMeshTypeRegistry* registry, KRMessageManager* manager);
    ~HiddenMeshTypeListener() override;
    void OnMessage(KRMessage* message) override;

    // Layers past this are refused: the index comes from data.
    static constexpr int32_t kMaxLayers = 256;

private:
    HiddenMeshTypeRegistry* m_registry;
};
