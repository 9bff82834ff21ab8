#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "messages/KRUListener.h"

class IActiveSettingData;
class IGuiTextService;

// Keeps the active setting's localized text table in the GUI's texts while the setting is
// active.
class SettingTextListener final : public KRUListener {
public:
    // Neither is owned; null ones make the listener do nothing.
    SettingTextListener(KRMessageManager* manager, IGuiTextService* texts,
                        IActiveSettingData* setting);
    ~SettingTextListener() override;
    void OnMessage(KRMessage* message) override;

    KRURefCounted* GetHeldResource() const { return m_resource.Get(); }

private:
    void Drop();

    IGuiTextService* m_texts;
    IActiveSettingData* m_setting;
    KRIntrusivePointer<KRURefCounted> m_resource;
};
