#pragma once

#include "app/flow/SettingWorld.h"
#include "camera/PhotoAlbumServices.h"
#include "camera/PhotoCapture.h"

class ISettingResources;

// One loaded setting's photo listener: made with the setting's content, it answers for that
// setting alone from the map the content hands it, and goes with the content. The content asks
// it whether the setting is a nursery and for the files its map names.
class SettingPhotoCaptureListener final : public ISettingDataAccessor, private IPhotoExhibitSource {
public:
    // Not owned; null resources load nothing.
    SettingPhotoCaptureListener(const StringToken& instanceName, ISettingResources* resources)
        : m_instanceName(instanceName), m_resources(resources), m_listener(this) {}
    SettingPhotoCaptureListener(const SettingPhotoCaptureListener&) = delete;
    SettingPhotoCaptureListener& operator=(const SettingPhotoCaptureListener&) = delete;

    void SetSettingMap(IKRPropertyContainer* map) override;
    bool IsNursery() override { return m_listener.IsNursery(); }
    KRIntrusivePointer<IKRPropertyContainer> RequestResource(const StringToken& key) override {
        return m_listener.RequestResource(key);
    }

    const PhotoCaptureListener& GetListener() const { return m_listener; }

private:
    IKRPropertyContainer* GetExhibitMap() override { return m_map.Get(); }
    // The saved instance's name, else the map's "SettingID".
    StringToken GetCurrentSettingName() override;
    KRIntrusivePointer<IKRPropertyContainer>
    RequestExhibitResource(const StringToken& key) override;

    StringToken m_instanceName;
    ISettingResources* m_resources;
    KRIntrusivePointer<IKRPropertyContainer> m_map;
    PhotoCaptureListener m_listener;
};
