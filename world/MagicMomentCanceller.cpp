/*
 * Tells every entity that passes the flag test that its moment is over, in two passes: a visitor
 * gathers ids, then each id gets a message of its own, so no entity pointer is held while
 * receivers run.
 */
#include "world/MagicMomentCanceller.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "world/Entity.h"
#include "world/EntityTests.h"

#include <vector>

namespace {

// Collects the animals first: a cancelled moment may change the setting's entities.
class AnimalCollector final : public EntityVisitor {
public:
    bool Visit(Entity* entity) override {
        if (entity != nullptr && m_test.Visit(entity)) {
            guids.push_back(entity->GetGUID());
        }
        return true;
    }
    std::vector<uint32_t> guids;

private:
    TrueFlagOperator m_test;
};

} // namespace

void MagicMomentCanceller::Cancel() {
    if (m_messages == nullptr || m_entities == nullptr || MsgType::MagicMomentCancelled == 0) {
        return;
    }
    AnimalCollector animals;
    m_entities->ForEach(animals);
    for (uint32_t guid : animals.guids) {
        KRMessage cancelled(MsgType::MagicMomentCancelled);
        // The message lives on the stack and holds one reference of its own while it is sent.
        cancelled.AddRef();
        m_messages->SendToTarget(static_cast<int32_t>(guid), &cancelled);
    }
}
