#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "input/ControllerButtonMap.h"
#include "input/tools/StrokeRecord.h"
#include "properties/input/InputHandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IKRPropertyContainer;
class IPlayerInputDevice;

// Makes a tool's tracker over its record and the player's device; the settings are the
// tracker's own (may be null).
using StrokeTrackerFactory = std::function<std::unique_ptr<StrokeTracker>(
    StrokeRecord& record, IPlayerInputDevice* device, IKRPropertyContainer* settings)>;

// A tool used by holding the action button: its tracker moves the stroke each frame and its
// operators act on it, in the order they were added.
class ToolStrokeHandler : public InputHandler {
public:
    static constexpr int32_t kActionButton = 0;

    ToolStrokeHandler(const StrokeTrackerFactory& trackerFactory, IPlayerInputDevice* device,
                      int32_t touchType, CursorMotionSource* motion,
                      IKRPropertyContainer* trackerSettings);
    ~ToolStrokeHandler() override;

    // Owned from here on.
    void AddOperator(std::unique_ptr<StrokeOperator> stroke);

    void Activate() override;
    void Deactivate() override;
    void Update() override;

    StrokeRecord& GetRecord() { return m_record; }
    const StrokeRecord& GetRecord() const { return m_record; }
    StrokeTracker* GetTracker() const { return m_tracker.get(); }
    int32_t GetOperatorCount() const { return static_cast<int32_t>(m_operators.size()); }
    StrokeOperator* GetOperator(int32_t index) const;

private:
    IPlayerInputDevice* m_device;
    ControllerButtonMap m_buttons;
    StrokeRecord m_record;
    // The target the operators were last told of; compared, never read.
    uintptr_t m_seenId = 0;
    uintptr_t m_seenEntity = 0;
    // Counts deactivations: an operator may end the tool's mode in the middle of a frame.
    uint32_t m_deactivations = 0;
    // Declared before the tracker, which therefore goes first.
    std::vector<std::unique_ptr<StrokeOperator>> m_operators;
    std::unique_ptr<StrokeTracker> m_tracker;
};

// Runs an input handler while the stroke touches its target: updated on every hit frame,
// deactivated on every frame without one.
class StrokeHandlerAdapter final : public StrokeOperator {
public:
    StrokeHandlerAdapter(const StrokeRecord* record, KRIntrusivePointer<InputHandler> handler)
        : m_record(record), m_handler(std::move(handler)) {}

    void Begin() override;
    void End() override;
    void Update() override;
    InputHandler* GetHandler() const { return m_handler.Get(); }

private:
    const StrokeRecord* m_record;
    KRIntrusivePointer<InputHandler> m_handler;
};
