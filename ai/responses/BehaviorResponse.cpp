/*
 * Turns behaviour state messages into property changes on one entity. The constructor subscribes
 * to three message types with the entity's id as target, and HandleMessage picks the operator for
 * the type that arrived and applies it. The factory builds the controller from a description's
 * three operator keys.
 */
#include "ai/responses/BehaviorResponse.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "world/Entity.h"
#include "world/EntityTests.h"

#include <new>

BehaviorResponse::BehaviorResponse(KRMessageManager* messages, uint32_t owner,
                                   const EntityHandle& entity, IPropertyMapOperator* active,
                                   IPropertyMapOperator* inactive, IPropertyMapOperator* ready)
    : KRController(messages, owner), m_entity(entity), m_active(active), m_inactive(inactive),
      m_ready(ready) {
    // Without a manager there is nothing to subscribe to, so the controller is still built but
    // asks for no messages.
    if (messages == nullptr) {
        return;
    }
    const auto target = static_cast<int32_t>(m_entity.GetId());
    for (const int32_t type : {MsgType::ActiveBehaviorState, MsgType::InactiveBehaviorState,
                               MsgType::ReadyBehaviorState}) {
        messages->SubscribeTarget(target, type, Listener());
    }
}

BehaviorResponse::~BehaviorResponse() = default;

void BehaviorResponse::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    IPropertyMapOperator* op = nullptr;
    if (type == MsgType::ActiveBehaviorState) {
        op = m_active.Get();
    } else if (type == MsgType::InactiveBehaviorState) {
        op = m_inactive.Get();
    } else if (type == MsgType::ReadyBehaviorState) {
        op = m_ready.Get();
    }
    // Null here covers both a message of another type and a state whose operator was left out.
    if (op == nullptr) {
        return;
    }
    // Keeps the operator alive should applying it end this controller.
    KRIntrusivePointer<IPropertyMapOperator> keep(op);
    // The handle is resolved anew for each message; if it yields no entity, the operator is not
    // applied.
    if (Entity* entity = m_entity.Get()) {
        op->Apply(*entity);
    }
}

KRController* BehaviorResponseFactory::Create(KRMessageManager* messages,
                                              const EntityHandle& entity,
                                              IKRPropertyContainer& description) {
    static const StringToken kActive("ActiveOperators");
    static const StringToken kInactive("InactiveOperators");
    static const StringToken kReady("ReadyOperators");
    // The nothrow form makes a failed allocation come back as null, which the caller has to
    // expect.
    return new (std::nothrow) BehaviorResponse(
        messages, m_owner, entity, OperatorOf(description.Get(kActive)),
        OperatorOf(description.Get(kInactive)), OperatorOf(description.Get(kReady)));
}
