#include "input/tools/ToolStrokeHandler.h"

#include "input/IPlayerInputDevice.h"

ToolStrokeHandler::ToolStrokeHandler(const StrokeTrackerFactory& trackerFactory,
                                     IPlayerInputDevice* device, int32_t touchType,
                                     CursorMotionSource* motion,
                                     IKRPropertyContainer* trackerSettings)
    : m_device(device) {
    m_buttons.AddKey(kActionButton, kInputKeyLeftMouse);
    m_buttons.AddKey(kActionButton, kInputKeyWiiA);
    m_record.touchType = touchType;
    m_record.motion = motion;
    if (trackerFactory) {
        m_tracker = trackerFactory(m_record, device, trackerSettings);
    }
}

ToolStrokeHandler::~ToolStrokeHandler() {
    // The tracker before the operators: it may still point at what they hold.
    m_tracker.reset();
    m_operators.clear();
}

void ToolStrokeHandler::AddOperator(std::unique_ptr<StrokeOperator> stroke) {
    if (stroke != nullptr) {
        m_operators.push_back(std::move(stroke));
    }
}

StrokeOperator* ToolStrokeHandler::GetOperator(int32_t index) const {
    if (index < 0 || index >= GetOperatorCount()) {
        return nullptr;
    }
    return m_operators[static_cast<size_t>(index)].get();
}

void ToolStrokeHandler::Activate() {
    m_record.Reset();
    m_seenId = 0;
    m_seenEntity = 0;
    if (m_device != nullptr) {
        int32_t x = 0;
        int32_t y = 0;
        m_device->GetCursorPosition(x, y);
        // Until the tracker's first update the stroke stands at the cursor's pixels.
        m_record.position.x = static_cast<float>(x);
        m_record.position.y = static_cast<float>(y);
    }
    if (m_tracker != nullptr) {
        m_tracker->Begin();
    }
    for (const auto& stroke : m_operators) {
        stroke->Begin();
    }
}

void ToolStrokeHandler::Deactivate() {
    ++m_deactivations;
    if (m_tracker != nullptr) {
        m_tracker->End();
    }
    for (const auto& stroke : m_operators) {
        stroke->End();
    }
}

void ToolStrokeHandler::Update() {
    m_record.held = m_device != nullptr && m_device->GetFlag0() &&
                    m_buttons.IsHeld(kActionButton, *m_device, 0.0f);
    // Once the tool is put away in the middle of the frame, its operators have ended: none
    // runs again (a rumble or a cursor started then would never be stopped).
    const uint32_t deactivations = m_deactivations;
    if (m_tracker != nullptr) {
        m_tracker->Update();
    }
    if (m_deactivations != deactivations) {
        return;
    }
    // Compared with what the operators last saw, so that a target that died between frames
    // counts as a change too.
    const auto seen = reinterpret_cast<uintptr_t>(m_record.target.Get());
    if (m_record.target.GetId() != m_seenId || seen != m_seenEntity) {
        m_seenId = m_record.target.GetId();
        m_seenEntity = seen;
        for (const auto& stroke : m_operators) {
            stroke->TargetChanged();
            if (m_deactivations != deactivations) {
                return;
            }
        }
    }
    for (const auto& stroke : m_operators) {
        stroke->Update();
        if (m_deactivations != deactivations) {
            return;
        }
    }
}

void StrokeHandlerAdapter::Begin() {
    if (m_handler != nullptr) {
        m_handler->Activate();
    }
}

void StrokeHandlerAdapter::End() {
    if (m_handler != nullptr) {
        m_handler->Deactivate();
    }
}

void StrokeHandlerAdapter::Update() {
    if (m_handler == nullptr || m_record == nullptr) {
        return;
    }
    if (m_record->hit) {
        m_handler->Update();
    } else {
        m_handler->Deactivate();
    }
}
