/*
 * Puts together the stroke tools by giving each handler its list of operators, which share the one
 * record held by the ToolStrokeHandler base. Every frame the base lets the tracker fill that
 * record and then runs the operators in the order they were added here. The scanner also has a
 * symptom finder that runs ahead of the base's update, and messages that announce when it is taken
 * up and put away.
 */
#include "input/tools/StrokeTools.h"

#include "core/strings/StringToken.h"
#include "input/IPlayerInputDevice.h"
#include "input/helpers/RandomIntervalTimer.h"
#include "input/tools/DirtCleanOperator.h"
#include "input/tools/GroomBrush.h"
#include "input/tools/StrokeOperators.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"

StrokeToolHandler::StrokeToolHandler(const StrokeTrackerFactory& trackers,
                                     const StrokeToolParts& parts)
    : ToolStrokeHandler(trackers, parts.device, kTouchType, parts.motion, parts.settings) {
    StrokeRecord* record = &GetRecord();
    AddOperator(std::make_unique<TouchVariablesOperator>(record, parts.player));
    // Touch type 1 picks the amount source that answers one, so the source gives a resting stroke
    // as much as a fast one.
    AddOperator(std::make_unique<DirtCleanOperator>(
        record, parts.clock, MakeCleanAmountSource(kTouchType, record), parts.settings));
    AddOperator(std::make_unique<SoundMaterialOperator>(parts.sounds, parts.messages, record,
                                                        parts.hit, parts.settings));
}

PlainStrokeToolHandler::PlainStrokeToolHandler(const StrokeTrackerFactory& trackers,
                                               const StrokeToolParts& parts, bool petCursor)
    : ToolStrokeHandler(trackers, parts.device, kTouchType, parts.motion, parts.settings) {
    StrokeRecord* record = &GetRecord();
    AddOperator(std::make_unique<TouchVariablesOperator>(record, parts.player));
    if (petCursor) {
        AddOperator(std::make_unique<CursorStrokeOperator>(record, StringToken("Pet"), parts.player,
                                                           parts.messages));
    }
}

ScannerToolHandler::ScannerToolHandler(const StrokeTrackerFactory& trackers,
                                       const StrokeToolParts& parts,
                                       const IKRPropertyContainer* tuning,
                                       IScannerSymptoms* symptoms, IScannerCursorCalls* cursor)
    : ToolStrokeHandler(trackers, parts.device, kTouchType, parts.motion, parts.settings),
      m_device(parts.device), m_messages(parts.messages), m_finder(&GetRecord(), symptoms) {
    StrokeRecord* record = &GetRecord();
    AddOperator(std::make_unique<TouchVariablesOperator>(record, parts.player));
    // Read before the timer is made, because the timer takes both bounds in its constructor.
    // Without a tuning map they stay at 1 and 8.
    if (tuning != nullptr) {
        KRPropertyMap::GetFloat(*tuning, StringToken("MinimumHealScanTime"), m_minimum);
        KRPropertyMap::GetFloat(*tuning, StringToken("MaximumHealScanTime"), m_maximum);
    }
    m_timer = std::make_unique<RandomIntervalTimer>(parts.clock, m_minimum, m_maximum, true);
    m_popUp = std::make_unique<TextPopUpRequester>(parts.messages);
    MedicalScannerOperator::Services services;
    services.messages = parts.messages;
    services.cameras = parts.cameras;
    services.device = parts.device;
    services.timer = m_timer.get();
    services.popUp = m_popUp.get();
    services.cursor = cursor;
    AddOperator(
        std::make_unique<MedicalScannerOperator>(record, parts.player, &m_finder, services));
    AddOperator(std::make_unique<ScanRumbleOperator>(
        parts.rumble, record, &m_finder, StringToken("BeginContinuousRumbleSoft"),
        StringToken("EndContinuousRumbleSoft"), parts.player));
}

// Defined here because the header only forward declares RandomIntervalTimer, and unique_ptr needs
// the complete type to delete it.
ScannerToolHandler::~ScannerToolHandler() = default;

void ScannerToolHandler::Send(int32_t type) {
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        m_messages->Send(message.Get());
    }
}

void ScannerToolHandler::Activate() {
    ToolStrokeHandler::Activate();
    Send(MsgType::ScannerActivated);
}

// The mirror of Activate: the message goes out while the tracker and operators are still running,
// just as the activation message waits until they have begun.
void ScannerToolHandler::Deactivate() {
    Send(MsgType::ScannerDeactivated);
    ToolStrokeHandler::Deactivate();
}

void ScannerToolHandler::Update() {
    // The finder goes first so that the scanner and rumble operators read this frame's finding.
    // The record it was given still holds what the last tracker update, or the reset in Activate,
    // left there.
    if (m_device != nullptr && m_device->GetFlag0()) {
        m_finder.Update();
    }
    ToolStrokeHandler::Update();
}

BrushToolHandler* BrushToolBuilder::Build(const BrushToolParts& parts) const {
    return new BrushToolHandler(m_trackers, parts);
}
