/*
 * Builds input handlers from the class names in the mode tables. Make compares the name with the
 * camera handlers it knows, then asks the next maker, and without one wraps the name in a
 * PendingHandler. Attach belongs before Make, because the player's device is looked up in the
 * attached configuration.
 */
#include "input/handlers/CameraHandlerMaker.h"

#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/handlers/CameraHandlers.h"
#include "input/handlers/CameraInputs.h"
#include "input/handlers/PendingHandler.h"
#include "input/helpers/InputValueHelpers.h"

#include <cstring>

CameraHandlerMaker::CameraHandlerMaker(const CameraHandlerServices& services,
                                       IModeHandlerMaker* others)
    : m_services(services), m_others(others) {}

CameraHandlerMaker::~CameraHandlerMaker() = default;

void CameraHandlerMaker::Attach(InputConfiguration& input) {
    // Kept as a bare pointer, so the configuration has to outlive the later Make calls.
    m_input = &input;
    if (m_others != nullptr) {
        m_others->Attach(input);
    }
}

KRIntrusivePointer<InputHandler> CameraHandlerMaker::Make(const char* className, int32_t player,
                                                          IKRPropertyContainer* settings) {
    // The match is exact, case included, and className must not be null, since strcmp reads it.
    const auto is = [className](const char* name) { return std::strcmp(className, name) == 0; };
    // Null before Attach; a camera handler is then still made, but with no device to read.
    IPlayerInputDevice* device = m_input != nullptr ? m_input->GetDevice(player) : nullptr;
    KRMessageManager* messages = m_services.messages;
    IGameCameraSource* cameras = m_services.cameras;
    InputHandler* made = nullptr;
    if (is("LockOnHandler")) {
        made = new LockOnHandler(messages, cameras, device, m_services.entities);
    } else if (is("LockOnSoundHandler")) {
        made = new LockOnSoundHandler(messages, m_services.resources);
    } else if (is("CameraButtonsHandler")) {
        made = new CameraButtonsHandler(messages, cameras, device, m_services.renderSize);
    } else if (is("RotationMaskHandler")) {
        made = new RotationMaskHandler(messages, cameras, device);
    } else if (is("TurntableHandler")) {
        made = new TurntableHandler(messages, cameras, device, m_services.renderSize, player);
    } else if (is("FirstPersonCameraHandler")) {
        made = new FirstPersonCameraHandler(cameras, device, MakeFlightInputReader());
    }
    if (made != nullptr) {
        return KRIntrusivePointer<InputHandler>(made);
    }
    if (m_others != nullptr) {
        return m_others->Make(className, player, settings);
    }
    return KRIntrusivePointer<InputHandler>(new PendingHandler(className));
}
