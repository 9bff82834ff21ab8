#pragma once

#include "ai/touch/TouchSymptoms.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"

#include <cstdint>

class KRMessageManager;
class KRPropertyMap;
class SymptomState;
struct SymptomRecord;

// Drives the "InjuryMagicMoment" screen while the player scans an animal: which symptom to
// treat and how far the scanner is from it. It talks to the screen only by GUI messages.
// It holds the animal's symptom state, so the symptom it shows stays valid even when the
// state is replaced meanwhile.
class ScannerDisplay final : public IScannerDisplay {
public:
    static constexpr float kIconScale = 0.01f;

    ScannerDisplay(KRMessageManager* messages, const EntityHandle& animal, SymptomState* state);
    ~ScannerDisplay() override;

    ScannerDisplay(const ScannerDisplay&) = delete;
    ScannerDisplay& operator=(const ScannerDisplay&) = delete;

    // The pending major symptom becomes the one shown (texts left as they were without one).
    void ChooseTarget() override;
    // The treated symptom is cured.
    void ClearTarget() override;
    void Show(bool show) override;
    // Leaving the scanning touch sends the screen a last "out of range" distance.
    void SetEnabled(bool enabled) override;
    void SetScanPoint(const Vector3& point) override { m_scanPoint = point; }
    // Each frame: the distance to the shown symptom, while scanning one.
    void UpdateDistance() override;

    const SymptomRecord* GetCurrentSymptom() const { return m_current; }
    const StringToken& GetCurrentBone() const { return m_bone; }
    float GetRadius() const { return m_radius; }
    bool IsShown() const { return m_shown; }
    bool IsEnabled() const { return m_enabled; }

private:
    void SendGui(int32_t type, KRPropertyMap* payload);
    void SendShow();
    void SendDistance(float distance);

    KRMessageManager* m_messages;
    EntityHandle m_animal;
    KRIntrusivePointer<SymptomState> m_state;
    const SymptomRecord* m_current = nullptr;
    StringToken m_bone;
    float m_radius = 0.5f;
    // The show parameters that change: the shown flag and the symptom's three texts.
    bool m_showFlag = true;
    KRUnicodeString m_description;
    KRUnicodeString m_guiFile;
    StringToken m_sound;
    uint32_t m_guid = 0;
    Vector3 m_scanPoint{0.0f, 0.0f, 0.0f};
    bool m_enabled = false;
    bool m_shown = false;
};
