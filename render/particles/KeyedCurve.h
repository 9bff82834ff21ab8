#pragma once

#include "core/strings/StringToken.h"

#include <vector>

class KRUXMLElement;
class KeyedCurve;

using KeyedCurveList = std::vector<KeyedCurve*>;

// A time-driven value owned by an emitter. Each advance yields the curve's mean over the step
// just taken, so rate x step is the amount for the step even when the rate changes within it.
// Key 0 holds its value for its duration; each later key ramps from the previous value to its
// own over its duration.
class KeyedCurve {
public:
    struct Key {
        float value = 0.0f;
        float duration = 0.0f;
    };

    explicit KeyedCurve(const char* name = nullptr) : m_name(name) {}
    virtual ~KeyedCurve() = default;

    // Appends the curve element (named after the curve) to parent.
    virtual void WriteXml(KRUXMLElement& parent, const StringToken& name) const;
    // From parent's first child element of that name; false, changing nothing, without one.
    virtual bool ReadXml(const KRUXMLElement& parent, const StringToken& name);
    virtual bool CopyFrom(const KeyedCurve& other);

    // Mean over the step into GetValue; false once finished (or without keys).
    bool Advance(float dt);
    void Restart();

    void AddKey(float value, float duration);
    void ClearKeys();
    void SetLooped(bool looped) { m_looped = looped; }

    const char* GetName() const { return m_name; }
    float GetValue() const { return m_value; }
    float GetTime() const { return m_time; }
    float GetLength() const { return m_length; }
    bool IsLooped() const { return m_looped; }
    bool IsFinished() const { return m_finished; }
    const std::vector<Key>& GetKeys() const { return m_keys; }

private:
    // The curve's value at time t within [0, length].
    float ValueAt(float t) const;

    const char* m_name;
    std::vector<Key> m_keys;
    float m_value = 0.0f;
    float m_time = 0.0f;
    float m_length = 0.0f;
    bool m_looped = false;
    bool m_finished = false;
};

void ReadCurves(const KeyedCurveList& curves, const KRUXMLElement& element);
void WriteCurves(const KeyedCurveList& curves, KRUXMLElement& element);
// Pairwise by position; both lists come from emitters of the same class.
void CopyCurves(const KeyedCurveList& destination, const KeyedCurveList& source);
