#pragma once

#include "input/InputModeTables.h"

#include <cstdint>

class IGameCameraSource;
class IResourceRequester;
class ISettingEntityAccess;
class KRMessageManager;
struct RALDeviceSettings;

// What the camera handlers are made over. None owned; a null camera source steers nothing.
struct CameraHandlerServices {
    KRMessageManager* messages = nullptr;
    IGameCameraSource* cameras = nullptr;
    // The current setting's entities, which the lock-on walks.
    ISettingEntityAccess* entities = nullptr;
    // Loads the lock-on sounds.
    IResourceRequester* resources = nullptr;
    const RALDeviceSettings* renderSize = nullptr;
};

// Makes the mode tables' camera handlers for each player; every other class goes to the next
// maker, or becomes a PendingHandler without one.
class CameraHandlerMaker final : public IModeHandlerMaker {
public:
    explicit CameraHandlerMaker(const CameraHandlerServices& services,
                                IModeHandlerMaker* others = nullptr);
    ~CameraHandlerMaker() override;

    void Attach(InputConfiguration& input) override;
    KRIntrusivePointer<InputHandler> Make(const char* className, int32_t player,
                                          IKRPropertyContainer* settings) override;

private:
    CameraHandlerServices m_services;
    IModeHandlerMaker* m_others;
    InputConfiguration* m_input = nullptr;
};
