#pragma once

#include "messages/KRUListener.h"

class IResourceRequester;
class InstanceDataStore;
class KRMessage;
class StringToken;

// Whatever keeps a current animal family for the screens: the animal editor's session and
// the family info; implemented by the editor.
class ICurrentFamilyHolder {
public:
    virtual ~ICurrentFamilyHolder() = default;
    virtual void SetCurrentFamily(const StringToken& family) = 0;
};

// On "SetupGUIForSetting": the first family the setting shows becomes the editor's family.
class SettingGUISetup final : public KRUListener {
public:
    // None is owned; null members skip what needs them.
    SettingGUISetup(KRMessageManager* messages, InstanceDataStore* instances,
                    IResourceRequester* resources, ICurrentFamilyHolder* session,
                    ICurrentFamilyHolder* familyInfo);
    ~SettingGUISetup() override;

    void OnMessage(KRMessage* message) override;

private:
    InstanceDataStore* m_instances;
    IResourceRequester* m_resources;
    ICurrentFamilyHolder* m_session;
    ICurrentFamilyHolder* m_familyInfo;
};
