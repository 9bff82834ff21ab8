#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "render/ral/RALTypes.h"

#include <cstdint>
#include <memory>

class Entity;
class IKRPropertyContainer;
class IPlayerInputDevice;
class KRMessageManager;
class KRPropertyValueRef;
class KRPropertyMap;

// The entity a map names under key, held as the entity itself (the key's type in the schema)
// or as a handle to it (as the entities write themselves); null for anything else or a gone
// entity.
Entity* EntityNamedIn(const IKRPropertyContainer& map, const StringToken& key);

// A particle system's name as a setting holds it: a resource name (the schema's type of the
// particle keys), a wide token or text, or a narrow token or text. False, out untouched, for
// anything else.
bool ParticleSystemNameOf(const KRPropertyValueRef* holder, StringToken& out);

// A colour from four channel numbers, each clamped to 0..255.
RALColor ColourFromInts(int32_t red, int32_t green, int32_t blue, int32_t alpha);

// The flying camera's reading of a player's device: which way to move and turn.
class IFlightInputReader {
public:
    virtual ~IFlightInputReader() = default;
    virtual void SetDevice(IPlayerInputDevice* device) = 0;
    virtual bool IsForward() const = 0;
    virtual bool IsBackward() const = 0;
    virtual bool IsRight() const = 0;
    virtual bool IsLeft() const = 0;
    virtual bool IsMoving() const = 0;
    virtual void GetTurn(float& yaw, float& pitch) const = 0;
    virtual void GetCursorPosition(int32_t& x, int32_t& y) const = 0;
};

// Reads nothing: a flying camera without a keyboard and mouse stands still.
class NullFlightInputReader final : public IFlightInputReader {
public:
    void SetDevice(IPlayerInputDevice*) override {}
    bool IsForward() const override { return false; }
    bool IsBackward() const override { return false; }
    bool IsRight() const override { return false; }
    bool IsLeft() const override { return false; }
    bool IsMoving() const override { return false; }
    void GetTurn(float& yaw, float& pitch) const override { yaw = pitch = 0.0f; }
    void GetCursorPosition(int32_t& x, int32_t& y) const override { x = y = 0; }
};

// Makes the flight reader of the PC keyboard and mouse, with no device set yet.
std::unique_ptr<IFlightInputReader> MakeFlightInputReader();

// The two light fades an entity controller switches between, each sent as
// "InteroplateLight" with its "LightName" and "InterpolationPeriod".
class LightInterpolationMessages {
public:
    LightInterpolationMessages(KRMessageManager* messages, const StringToken& firstLight,
                               float firstPeriod, const StringToken& secondLight,
                               float secondPeriod);
    ~LightInterpolationMessages();

    void SendFirst() { Send(m_first.Get()); }
    void SendSecond() { Send(m_second.Get()); }
    KRPropertyMap* GetFirst() const { return m_first.Get(); }
    KRPropertyMap* GetSecond() const { return m_second.Get(); }

private:
    void Send(KRPropertyMap* map);

    KRMessageManager* m_messages;
    KRIntrusivePointer<KRPropertyMap> m_first;
    KRIntrusivePointer<KRPropertyMap> m_second;
};

// The animal editor's morph targets, by part name.
class IMorphWeightTarget {
public:
    virtual ~IMorphWeightTarget() = default;
    virtual void SetMorphWeight(const StringToken& part, float weight) = 0;
};

// Hands an animal part's "MorphWeight" (1 when absent) to the morph targets under the
// part's name ("AnimalPartSelectionMorphPackage").
class MorphWeightVisitor {
public:
    explicit MorphWeightVisitor(IMorphWeightTarget& targets) : m_targets(targets) {}
    // False, changing nothing, for a part without a name.
    bool Visit(const IKRPropertyContainer& part);

private:
    IMorphWeightTarget& m_targets;
};
