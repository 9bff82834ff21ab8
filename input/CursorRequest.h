#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/KRPropertyMap.h"

#include <cstdint>

class IKRPropertyContainer;
class KRMessageManager;

// A tool's own cursor for one player: pushed with the name under the tool's "IdleCursor"
// and, when not fully opaque, its opacity; popped with the opacity set back first.
class CursorRequest {
public:
    static constexpr int32_t kOpaque = 100;

    CursorRequest(KRMessageManager* messages, IKRPropertyContainer* source, int32_t player,
                  int32_t opacity = kOpaque);
    virtual ~CursorRequest();

    CursorRequest(const CursorRequest&) = delete;
    CursorRequest& operator=(const CursorRequest&) = delete;

    virtual void Push();
    virtual void Pop();

    const KRPropertyMap* GetParameters() const { return m_parameters.Get(); }
    const IKRPropertyContainer* GetSource() const { return m_source.Get(); }
    int32_t GetPlayer() const { return m_player; }
    int32_t GetOpacity() const { return m_opacity; }

private:
    void Send(int32_t type);

    KRMessageManager* m_messages;
    KRIntrusivePointer<IKRPropertyContainer> m_source;
    KRPropertyMapPointer m_parameters;
    int32_t m_player;
    int32_t m_opacity;
};
