/*
 * Plays a list of value and duration pairs over time and moves it to and from XML. Loading clears
 * the keys, adds them one by one so that the length stays their sum, then restarts playback. An
 * advance that goes past key 0 adds up area and covered time key by key and divides one by the
 * other to get the value callers read. The list functions at the end apply reading, writing and
 * copying to several curves at once.
 */
#include "render/particles/KeyedCurve.h"

#include "core/strings/KRString.h"
#include "core/xml/KRUXMLElement.h"

#include <cmath>

void KeyedCurve::WriteXml(KRUXMLElement& parent, const StringToken& name) const {
    KRUXMLElement* curve = KRUXMLElement::Create(name);
    if (curve == nullptr) {
        return;
    }
    parent.LinkEndChild(curve);
    curve->SetAttribute(StringToken("looped"), m_looped ? "true" : "false");
    KRString number;
    for (const Key& key : m_keys) {
        KRUXMLElement* element = KRUXMLElement::Create(StringToken("key"));
        if (element == nullptr) {
            // The curve is already linked, so a failure here leaves it in parent with the keys
            // written so far.
            return;
        }
        curve->LinkEndChild(element);
        number.Format("%f", static_cast<double>(key.duration));
        element->SetAttribute(StringToken("time"), number.CStr());
        number.Format("%f", static_cast<double>(key.value));
        element->SetAttribute(StringToken("value"), number.CStr());
    }
}

bool KeyedCurve::ReadXml(const KRUXMLElement& parent, const StringToken& name) {
    // The lookup answers a child of any kind: text that spells the name is no curve.
    const KRUXMLNode* found = parent.FirstChildElement(name);
    const KRUXMLElement* curve = found != nullptr ? found->ToElement() : nullptr;
    if (curve == nullptr) {
        return false;
    }
    ClearKeys();
    // A missing attribute keeps the present setting, unlike the keys, which are replaced as a
    // whole.
    m_looped = curve->BoolAttribute(StringToken("looped"), m_looped);
    const StringToken valueName("value");
    const StringToken timeName("time");
    for (const KRUXMLNode* child = curve->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const KRUXMLElement* key = child->ToElement();
        if (key == nullptr) {
            continue;
        }
        // The child's own name is not checked: an element of another name also becomes a key, with
        // 0 for each attribute it lacks.
        AddKey(key->FloatAttribute(valueName, 0.0f), key->FloatAttribute(timeName, 0.0f));
    }
    Restart();
    return true;
}

bool KeyedCurve::CopyFrom(const KeyedCurve& other) {
    // Only the pointer is copied, so both curves then share one name string, which must outlive
    // them both.
    m_name = other.m_name;
    m_keys = other.m_keys;
    m_length = other.m_length;
    m_looped = other.m_looped;
    Restart();
    return true;
}

// Without keys the last value stays in place, since there is no key 0 to take it from.
void KeyedCurve::Restart() {
    m_time = 0.0f;
    m_finished = false;
    if (!m_keys.empty()) {
        m_value = m_keys[0].value;
    }
}

void KeyedCurve::AddKey(float value, float duration) {
    // A key lasts no time at the least: a negative duration grows the step it should shorten,
    // and a looped curve then walks its keys millions of times in one advance.
    if (!(duration > 0.0f)) {
        // The negated test also catches NaN, which would otherwise turn the summed length into
        // NaN.
        duration = 0.0f;
    }
    m_keys.push_back(Key{value, duration});
    m_length += duration;
}

void KeyedCurve::ClearKeys() {
    m_keys.clear();
    m_length = 0.0f;
}

// Needs at least one key. With keys (2, 1) and (4, 2), t = 2 leaves u = 1, so f = 0.5 and the
// result is 3. A time exactly on a boundary still belongs to the earlier key.
float KeyedCurve::ValueAt(float t) const {
    if (t <= m_keys[0].duration) {
        return m_keys[0].value;
    }
    float u = t - m_keys[0].duration;
    for (size_t i = 1; i < m_keys.size(); ++i) {
        if (u <= m_keys[i].duration) {
            const float f = m_keys[i].duration > 0.0f ? u / m_keys[i].duration : 1.0f;
            return (1.0f - f) * m_keys[i - 1].value + f * m_keys[i].value;
        }
        u -= m_keys[i].duration;
    }
    return m_keys.back().value;
}

// With keys (2, 1) and (4, 2), a step of 2 from time 0 takes area 2 from key 0, then 2.5 from the
// ramp between 2 and 3. The value is 4.5 / 2 = 2.25.
bool KeyedCurve::Advance(float dt) {
    m_value = 0.0f;
    if (m_keys.empty() || m_finished) {
        return false;
    }
    if (m_length == 0.0f) {
        // Even a looped curve ends here: with only zero durations the walk below would never use
        // up the step, and fmod would get a zero divisor.
        m_finished = true;
        return true;
    }
    const float t0 = m_time;
    const float t1 = t0 + dt;
    m_time = t1;
    const size_t keyCount = m_keys.size();
    const float value0 = m_keys[0].value;
    const float duration0 = m_keys[0].duration;
    if (t1 <= duration0) {
        m_value = value0;
        return true;
    }

    float covered = 0.0f;
    float area = 0.0f;
    float remaining = dt;
    float s = 0.0f;
    size_t i = 1;
    if (t0 < duration0) {
        covered = duration0 - t0;
        area = value0 * covered;
        remaining = dt - covered;
        s = value0;
    } else {
        float u = t0 - duration0;
        for (i = 1; i < keyCount; ++i) {
            const float d = m_keys[i].duration;
            if (u <= d) {
                // A key of no duration is a jump: the step starts at its value.
                const float f = d > 0.0f ? u / d : 1.0f;
                s = (1.0f - f) * m_keys[i - 1].value + f * m_keys[i].value;
                break;
            }
            u -= d;
        }
    }
    while (remaining > 0.0f && i < keyCount) {
        const float d = m_keys[i].duration;
        if (d <= remaining) {
            area += (m_keys[i].value + s) / 2.0f * d;
            covered += d;
            const float before = remaining;
            remaining -= d;
            if (d > 0.0f && remaining == before) {
                // A step so long that a key no longer shortens it would loop for ever; a key
                // of no duration (a jump) shortens nothing and is passed.
                break;
            }
            s = m_keys[i].value;
            ++i;
            if (i == keyCount) {
                // Key 0 holds rather than ramps, so s is set to its own value and the trapezoid
                // formula gives a flat area for it.
                i = 0;
                s = value0;
                if (!m_looped) {
                    break;
                }
            }
        } else {
            const float f = remaining / d;
            const float e = (1.0f - f) * s + f * m_keys[i].value;
            area += (s + e) / 2.0f * remaining;
            covered += remaining;
            break;
        }
    }
    if (m_time >= m_length) {
        if (m_looped) {
            m_time = std::fmod(m_time, m_length);
        } else {
            m_time = m_length;
            // The finishing step returns false but still leaves a usable value, averaged over the
            // covered time alone. The next call yields 0.
            m_finished = true;
        }
    }
    // A step that covers no time has no mean: it reads the curve where the step ends.
    m_value = covered > 0.0f ? area / covered : ValueAt(m_time);
    return !m_finished;
}

void ReadCurves(const KeyedCurveList& curves, const KRUXMLElement& element) {
    for (KeyedCurve* curve : curves) {
        // The result is ignored, so a curve without an element keeps the keys it had.
        curve->ReadXml(element, StringToken(curve->GetName()));
    }
}

void WriteCurves(const KeyedCurveList& curves, KRUXMLElement& element) {
    for (const KeyedCurve* curve : curves) {
        curve->WriteXml(element, StringToken(curve->GetName()));
    }
}

void CopyCurves(const KeyedCurveList& destination, const KeyedCurveList& source) {
    // The shorter list sets the count; further curves in a longer destination stay as they are.
    const size_t n = destination.size() < source.size() ? destination.size() : source.size();
    for (size_t i = 0; i < n; ++i) {
        destination[i]->CopyFrom(*source[i]);
    }
}
