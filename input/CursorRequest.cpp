/*
 * Asks for a player's cursor, and later takes it back, by sending property map messages. One
 * parameter map, made with the player's ID in it, serves every message; Push and Pop fill in the
 * rest before each Send.
 */
#include "input/CursorRequest.h"

#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"

namespace {

const StringToken& IdleCursorKey() {
    static const StringToken key("IdleCursor");
    return key;
}
const StringToken& CursorNameKey() {
    static const StringToken key("CursorName");
    return key;
}
const StringToken& OpacityKey() {
    static const StringToken key("IntValue");
    return key;
}

} // namespace

CursorRequest::CursorRequest(KRMessageManager* messages, IKRPropertyContainer* source,
                             int32_t player, int32_t opacity)
    : m_messages(messages), m_source(source), m_parameters(new KRPropertyMap()), m_player(player),
      m_opacity(opacity) {
    if (m_parameters) {
        static const StringToken playerKey("PlayerID");
        KRPropertyMap::SetInt(*m_parameters, playerKey, player);
    }
}

CursorRequest::~CursorRequest() = default;

void CursorRequest::Send(int32_t type) {
    if (m_messages == nullptr || !m_parameters || type == 0) {
        return;
    }
    KRPropertyMapMessage message(type, m_parameters.Get());
    // The message lives on the stack. This reference is never released, so receivers that take and
    // drop their own cannot bring the count to zero.
    message.AddRef();
    m_messages->Send(&message);
}

void CursorRequest::Push() {
    if (!m_parameters) {
        return;
    }
    // The tool may have changed its cursor since the last push.
    const StringToken* name =
        m_source ? m_source->GetValueOrDefault<StringToken>(IdleCursorKey(), nullptr) : nullptr;
    // Without a name an empty token is written, so that the name of an earlier push does not
    // linger in the map.
    KRPropertyMap::SetStringToken(*m_parameters, CursorNameKey(),
                                  name != nullptr ? *name : StringToken());
    Send(MsgType::PushCursor);
    if (m_opacity != kOpaque) {
        KRPropertyMap::SetInt(*m_parameters, OpacityKey(), m_opacity);
        Send(MsgType::SetCursorOpacity);
    }
}

void CursorRequest::Pop() {
    // Only a request that changed the opacity restores it, and does so before its cursor is
    // popped.
    if (m_opacity != kOpaque && m_parameters) {
        KRPropertyMap::SetInt(*m_parameters, OpacityKey(), kOpaque);
        Send(MsgType::SetCursorOpacity);
    }
    Send(MsgType::PopCursor);
}
