#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <vector>

class EntityDescriptionRegistry;
class KRPropertyVector;

// Keeps the entity descriptions that a backdrop lists loaded in the description registry for
// as long as the backdrop is: from "LoadingNewBackdropThroughPropertyMap" to
// "UnloadingBackdrop". Main thread only; no per-frame work.
class BackdropManager final : public KRUListener {
public:
    // One loaded backdrop and its "Descriptions" list.
    struct BackdropDescriptionRecord {
        StringToken name;
        KRIntrusivePointer<KRPropertyVector> descriptions;
    };

    // The registry is not owned and outlives the manager.
    BackdropManager(EntityDescriptionRegistry* registry, KRMessageManager* dispatcher);
    // The records go; their descriptions stay in the registry.
    ~BackdropManager() override;

    void OnMessage(KRMessage* message) override;

    // The record of the backdrop; null when it is not loaded.
    const BackdropDescriptionRecord* FindRecord(const StringToken& name) const;
    size_t GetRecordCount() const { return m_records.size(); }

private:
    void OnBackdropLoading(KRMessage& message);
    void OnBackdropUnloading(const StringToken& name);

    EntityDescriptionRegistry* m_registry;
    // Ordered by the name token's identity.
    std::vector<BackdropDescriptionRecord> m_records;
};
