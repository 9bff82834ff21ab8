#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "input/tools/MedicalScanner.h"
#include "input/tools/ToolStrokeHandler.h"

#include <cstdint>
#include <memory>

class BrushToolHandler;
class CursorMotionSource;
class FrameClock;
class ICameraProvider;
class IKRPropertyContainer;
class IPlayerInputDevice;
class IRumbleService;
class ISoundSystem;
class KRMessageManager;
class RandomIntervalTimer;
struct BrushToolParts;
struct HitRecord;

// What the stroke tools are made with; none is owned.
struct StrokeToolParts {
    IPlayerInputDevice* device = nullptr;
    int32_t player = 0;
    CursorMotionSource* motion = nullptr;
    const FrameClock* clock = nullptr;
    KRMessageManager* messages = nullptr;
    ISoundSystem* sounds = nullptr;
    IRumbleService* rumble = nullptr;
    ICameraProvider* cameras = nullptr;
    // The tool's input file.
    IKRPropertyContainer* settings = nullptr;
    // The pointer's selected hit, for the surface sounds; may be null.
    const HitRecord* hit = nullptr;
};

// The hose: washes the dirt off what its stroke touches, with the touched surface's sound.
class StrokeToolHandler final : public ToolStrokeHandler {
public:
    static constexpr int32_t kTouchType = 1;
    StrokeToolHandler(const StrokeTrackerFactory& trackers, const StrokeToolParts& parts);
};

// The hand: touches, and shows the petting cursor while it strokes an animal when asked to.
class PlainStrokeToolHandler final : public ToolStrokeHandler {
public:
    static constexpr int32_t kTouchType = 0;
    PlainStrokeToolHandler(const StrokeTrackerFactory& trackers, const StrokeToolParts& parts,
                           bool petCursor);
};

// The medical scanner: finds the stroked animal's symptoms and, held on a sore spot for a
// while, cures it.
class ScannerToolHandler final : public ToolStrokeHandler {
public:
    static constexpr int32_t kTouchType = 2;
    static constexpr float kMinimumScanTime = 1.0f;
    static constexpr float kMaximumScanTime = 8.0f;

    // The tuning map ("Input/Scanning.pmp", may be null) is read here only; symptoms and
    // cursor calls are not owned.
    ScannerToolHandler(const StrokeTrackerFactory& trackers, const StrokeToolParts& parts,
                       const IKRPropertyContainer* tuning, IScannerSymptoms* symptoms,
                       IScannerCursorCalls* cursor);
    ~ScannerToolHandler() override;

    void Activate() override;
    void Deactivate() override;
    void Update() override;

    const RandomIntervalTimer& GetTimer() const { return *m_timer; }
    float GetMinimumScanTime() const { return m_minimum; }
    float GetMaximumScanTime() const { return m_maximum; }

private:
    void Send(int32_t type);

    IPlayerInputDevice* m_device;
    KRMessageManager* m_messages;
    SymptomFinder m_finder;
    float m_minimum = kMinimumScanTime;
    float m_maximum = kMaximumScanTime;
    std::unique_ptr<RandomIntervalTimer> m_timer;
    std::unique_ptr<TextPopUpRequester> m_popUp;
};

// Makes the brushes' handlers over the groom trackers.
class BrushToolBuilder {
public:
    explicit BrushToolBuilder(StrokeTrackerFactory trackers) : m_trackers(std::move(trackers)) {}
    BrushToolHandler* Build(const BrushToolParts& parts) const;

private:
    StrokeTrackerFactory m_trackers;
};
