#pragma once

#include "input/tools/MedicalScanner.h"

#include <functional>

class SymptomServices;
class SymptomState;
struct SymptomRecord;

// The medical scanner's view of the animals' symptoms: the current setting's symptom registry,
// looked up at each use, since it changes with the setting.
class SettingScannerSymptoms final : public IScannerSymptoms {
public:
    explicit SettingScannerSymptoms(std::function<SymptomServices*()> current)
        : m_current(std::move(current)) {}

    bool FindNearest(const EntityHandle& animal, const Vector3& point,
                     ScannerSymptom& out) override;
    bool DistanceToSpot(const EntityHandle& animal, const ScannerSymptom& symptom,
                        const Vector3& point, float& out) override;
    bool GetLocatorPosition(const EntityHandle& animal, const ScannerSymptom& symptom,
                            Vector3& out) override;
    void Cure(const EntityHandle& animal, const ScannerSymptom& symptom) override;

private:
    SymptomState* StateOf(const EntityHandle& animal) const;
    // The animal's symptom the scanner saw, while the animal still has it.
    const SymptomRecord* CurrentRecord(const EntityHandle& animal,
                                       const ScannerSymptom& symptom) const;

    std::function<SymptomServices*()> m_current;
};

class GUISystem;

// The scanner's calls into the "PlayerCursor" movie, with the player and a number, while the
// movie is open.
class PlayerCursorScannerCalls final : public IScannerCursorCalls {
public:
    // Read at each call: the GUI system comes after the input configuration.
    explicit PlayerCursorScannerCalls(GUISystem* const* gui) : m_gui(gui) {}
    void Call(const char* function, int32_t player, float value) override;

private:
    GUISystem* const* m_gui;
};
