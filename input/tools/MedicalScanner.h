#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/tools/StrokeRecord.h"

#include <cstdint>

class ICameraProvider;
class IPlayerInputDevice;
class IRumbleService;
class KRMessageManager;
class KRPropertyMap;
class RandomIntervalTimer;

// One symptom of an animal as the scanner sees it.
struct ScannerSymptom {
    // Empty: the animal is not sick.
    StringToken id;
    // The bone the sore spot sits on.
    StringToken locator;
    bool cured = false;
    // Tells symptoms apart from frame to frame; never read through.
    uintptr_t identity = 0;
};

// The animals' symptom lists, as the animal AI keeps them.
class IScannerSymptoms {
public:
    virtual ~IScannerSymptoms() = default;
    // False when the animal keeps no symptom list; else its symptom nearest to the point,
    // with an empty id when it has none.
    virtual bool FindNearest(const EntityHandle& animal, const Vector3& point,
                             ScannerSymptom& out) = 0;
    // From the point to the symptom's spot, 0 inside it; false when the symptom has no spot on
    // this animal.
    virtual bool DistanceToSpot(const EntityHandle& animal, const ScannerSymptom& symptom,
                                const Vector3& point, float& out) = 0;
    // Where the symptom's locator is in the world; false without one.
    virtual bool GetLocatorPosition(const EntityHandle& animal, const ScannerSymptom& symptom,
                                    Vector3& out) = 0;
    virtual void Cure(const EntityHandle& animal, const ScannerSymptom& symptom) = 0;
};

// Until the animals' symptoms are connected: no animal keeps a list.
class NullScannerSymptoms final : public IScannerSymptoms {
public:
    bool FindNearest(const EntityHandle&, const Vector3&, ScannerSymptom&) override {
        return false;
    }
    bool DistanceToSpot(const EntityHandle&, const ScannerSymptom&, const Vector3&,
                        float&) override {
        return false;
    }
    bool GetLocatorPosition(const EntityHandle&, const ScannerSymptom&, Vector3&) override {
        return false;
    }
    void Cure(const EntityHandle&, const ScannerSymptom&) override {}
};

// The "PlayerCursor" movie's scanner calls: a function with the player and a number.
class IScannerCursorCalls {
public:
    virtual ~IScannerCursorCalls() = default;
    virtual void Call(const char* function, int32_t player, float value) = 0;
};

// Finds, each frame, the stroke's animal's symptom nearest to the stroke and whether the stroke
// is on its spot.
class SymptomFinder {
public:
    // Nothing is owned; without symptoms no animal has any.
    SymptomFinder(const StrokeRecord* stroke, IScannerSymptoms* symptoms)
        : m_stroke(stroke), m_symptoms(symptoms) {}

    void Update();
    // Whether the stroke's animal keeps a symptom list this frame.
    bool HasRecord() const { return m_hasList; }
    bool IsNone() const { return !m_hasList || m_symptom.id.IsEmpty(); }
    bool IsInSpot() const { return m_inSpot; }
    const ScannerSymptom& GetSymptom() const { return m_symptom; }
    const EntityHandle& GetAnimal() const { return m_animal; }
    bool GetLocatorPosition(Vector3& out) const;
    void Cure();

private:
    const StrokeRecord* m_stroke;
    IScannerSymptoms* m_symptoms;
    EntityHandle m_animal;
    ScannerSymptom m_symptom;
    bool m_hasList = false;
    bool m_inSpot = false;
};

// Shows a symptom's description next to the cursor.
class TextPopUpRequester {
public:
    explicit TextPopUpRequester(KRMessageManager* messages);
    ~TextPopUpRequester();
    // The position is in back-buffer pixels; the pop-up takes it as fractions of 1024 × 768.
    void Request(const StringToken& description, int32_t x, int32_t y);

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<KRPropertyMap> m_map;
};

// The scanner's cursor, sounds, particles and cure.
class MedicalScannerOperator final : public StrokeOperator {
public:
    static constexpr const char16_t* kParticles = u"Particles/UIEffect_MedicalScanner.psys";

    struct Services {
        KRMessageManager* messages = nullptr;
        ICameraProvider* cameras = nullptr;
        IPlayerInputDevice* device = nullptr;
        RandomIntervalTimer* timer = nullptr;
        TextPopUpRequester* popUp = nullptr;
        IScannerCursorCalls* cursor = nullptr;
    };

    // Nothing is owned.
    MedicalScannerOperator(const StrokeRecord* stroke, int32_t player, SymptomFinder* finder,
                           const Services& services);
    ~MedicalScannerOperator() override;

    void Begin() override;
    void End() override;
    void Update() override;

    int32_t GetState() const { return m_state; }
    bool IsScanning() const { return m_scanning; }
    // The cursor name of a state; null for 0 and out of range.
    static const char* CursorName(int32_t state);

private:
    bool SetState(int32_t state);
    void SendCursor(int32_t type);
    void CursorCall(const char* function, float value);
    void PlaySound(const char* name);
    void PlayStateSounds(bool changed, int32_t before, int32_t after);
    void StopParticles(uint32_t guid);
    void AttachParticles(uint32_t guid, const StringToken& locator);
    void CureSymptom();
    void Rotate();

    const StrokeRecord* m_stroke;
    int32_t m_player;
    SymptomFinder* m_finder;
    Services m_services;
    int32_t m_state = 0;
    KRIntrusivePointer<KRPropertyMap> m_popMap;
    KRIntrusivePointer<KRPropertyMap> m_pushMap;
    uintptr_t m_lastSymptom = 0;
    bool m_hasLastSymptom = false;
    // By GUID: the animal may be gone by the next frame.
    uint32_t m_particleGuid = 0;
    bool m_scanning = false;
};

// Rumbles softly while the scanner works on a sore spot.
class ScanRumbleOperator final : public StrokeOperator {
public:
    // Nothing is owned.
    ScanRumbleOperator(IRumbleService* rumble, const StrokeRecord* stroke,
                       const SymptomFinder* finder, const StringToken& start,
                       const StringToken& end, int32_t player)
        : m_rumble(rumble), m_stroke(stroke), m_finder(finder), m_start(start), m_end(end),
          m_player(player) {}

    void Update() override;
    // Both end the rumble whatever it was doing; a spot reached afterwards starts it again.
    void End() override { Stop(); }
    void TargetChanged() override { Stop(); }
    bool IsRunning() const { return m_running; }

private:
    void Play(const StringToken& name);
    void Stop();

    IRumbleService* m_rumble;
    const StrokeRecord* m_stroke;
    const SymptomFinder* m_finder;
    StringToken m_start;
    StringToken m_end;
    int32_t m_player;
    bool m_running = false;
};
