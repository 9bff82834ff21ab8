#pragma once

#include "ai/AIActionFactories.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "properties/TypedPropertyValue.h"

#include <cstdint>

class IKRPropertyContainer;
class KRPropertyValueRef;

// An animal's touch settings (its "TouchReactionInfo"): whether its touch reactions run and
// the event names they send. Data changes them through "SetTouchingReaction"; the touch
// reaction controller reads them each frame. A new animal's reactions are off until data
// turns them on.
class TouchReactionInfo : public KRURefCounted, public IAITouchReactionInfo {
public:
    ~TouchReactionInfo() override = default;

    virtual bool IsEnabled() const { return m_enabled; }
    virtual void SetEnabled(bool enabled) { m_enabled = enabled; }
    virtual const StringToken& GetStartPrefix() const { return m_startPrefix; }
    virtual const StringToken& GetStopPrefix() const { return m_stopPrefix; }
    virtual const StringToken& GetFirstTimeEvent() const { return m_firstTimeEvent; }
    virtual void SetStartPrefix(const StringToken& prefix) { m_startPrefix = prefix; }
    virtual void SetStopPrefix(const StringToken& prefix) { m_stopPrefix = prefix; }
    void SetFirstTimeEvent(const StringToken& event) override { m_firstTimeEvent = event; }

    // The fixed values every info carries (1, 2, 3).
    int32_t GetFixedValue(int32_t index) const {
        return index >= 0 && index < 3 ? m_fixed[index] : 0;
    }

    // What the data actions call.
    void SetTouchReactionsEnabled(bool enabled) override { SetEnabled(enabled); }
    void SetEventPrefixes(const StringToken& startTouch, const StringToken& stopTouch) override {
        SetStartPrefix(startTouch);
        SetStopPrefix(stopTouch);
    }

private:
    bool m_enabled = false;
    StringToken m_startPrefix;
    StringToken m_stopPrefix;
    StringToken m_firstTimeEvent;
    int32_t m_fixed[3] = {1, 2, 3};
};

// The value that holds it in an animal's properties.
class TouchReactionInfoValue final
    : public TypedPropertyValue<TouchReactionInfoValue, KRIntrusivePointer<TouchReactionInfo>,
                                KRValueFamily::Distinct, true> {
public:
    explicit TouchReactionInfoValue(TouchReactionInfo* info = nullptr)
        : TypedPropertyValue(PayloadType(info)) {}
    TouchReactionInfo* Get() const { return m_payload.Get(); }
    static KRPropertyValueRef* MakeHandle(TouchReactionInfo* info);
};

// Null when the animal has none.
TouchReactionInfo* FindTouchReactionInfo(const IKRPropertyContainer* properties);

// What the entity builder makes every animal's info with.
class TouchReactionInfoFactory {
public:
    virtual ~TouchReactionInfoFactory() = default;
    // A new info with no reference taken yet.
    virtual TouchReactionInfo* Create() { return new TouchReactionInfo(); }
};
