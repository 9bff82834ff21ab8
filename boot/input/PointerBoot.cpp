#include "boot/input/PointerBoot.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/RuleWorldServices.h"
#include "ui/GUILayout.h"
#include "ui/GUISystem.h"
#include "ui/GuiManager.h"
#include "world/EntityManager.h"

#include <cmath>

namespace {

// The controller opens and hides the cursors first.
constexpr int32_t kAfterTheController = -1;

EntityManager* CurrentEntities(SettingManager* const* settings) {
    SettingManager* manager = settings != nullptr ? *settings : nullptr;
    SettingContent* content = manager != nullptr ? manager->GetSettingContent() : nullptr;
    return content != nullptr ? dynamic_cast<EntityManager*>(content->GetEntityManager()) : nullptr;
}

} // namespace

float ToolPlaneCameraSource::GetToolPlaneDistance() const {
    const float distance = m_cameras != nullptr ? m_cameras->GetToolPlaneDistance() : 0.0f;
    // A camera that is not the game's answers 0, and a broken description must not put the
    // plane behind the eye.
    return std::isfinite(distance) && distance > 0.0f ? distance : kToolPlaneDistance;
}

Entity* SettingEntityLookup::FindByName(const StringToken& name) {
    EntityManager* entities = CurrentEntities(m_settings);
    return entities != nullptr ? entities->FindEntityByName(name).Get() : nullptr;
}

Entity* SettingEntityLookup::FindByGUID(uint32_t guid) {
    EntityManager* entities = CurrentEntities(m_settings);
    if (entities == nullptr || guid == 0) {
        return nullptr;
    }
    EntityHandle handle;
    handle.Assign(guid, nullptr);
    return entities->ResolveHandle(handle);
}

// One movie at a time: the player cursor is the only one asked for.
class GuiMovieAccess::Handle final : public IGUIMovieHandle {
public:
    bool IsVisible() const override { return movie != nullptr && movie->IsVisible(); }
    void SetVisible(bool visible) override {
        if (movie != nullptr) {
            movie->SetVisible(visible);
        }
    }
    void Invoke(const char* function, const int32_t* arguments, size_t count) override {
        if (movie == nullptr) {
            return;
        }
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (size_t i = 0; i < count; ++i) {
            list->AppendValue(KRPropertyType::Int,
                              KRPropertyValueRef::Make(new IntPropertyValue(arguments[i])));
        }
        movie->Invoke(function, list.Get());
    }

    GUILayout* movie = nullptr;
};

GuiMovieAccess::GuiMovieAccess(GUISystem* const* gui)
    : m_gui(gui), m_handle(std::make_unique<Handle>()) {}

GuiMovieAccess::~GuiMovieAccess() = default;

IGUIMovieHandle* GuiMovieAccess::FindMovie(const StringToken& name) {
    GUISystem* gui = m_gui != nullptr ? *m_gui : nullptr;
    GuiManager* manager = gui != nullptr ? gui->GetManager() : nullptr;
    m_handle->movie = manager != nullptr ? manager->FindMovie(name) : nullptr;
    return m_handle->movie != nullptr ? m_handle.get() : nullptr;
}

CursorShowAction::CursorShowAction(KRMessageManager* messages, PlayerCursorController* cursor)
    : KRUListener(kAfterTheController, messages), m_cursor(cursor) {
    if (messages == nullptr) {
        return;
    }
    for (const int32_t type : {MsgType::InitializeGUICursors, MsgType::Show2DCursor}) {
        if (type != 0) {
            messages->Subscribe(type, this);
        }
    }
}

CursorShowAction::~CursorShowAction() = default;

void CursorShowAction::OnMessage(KRMessage* message) {
    if (m_cursor == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::InitializeGUICursors) {
        m_cursor->ShowCursor(0);
        return;
    }
    const auto* shown = dynamic_cast<const BoolMessage*>(message);
    if (shown == nullptr) {
        return;
    }
    if (shown->GetValue()) {
        m_cursor->ShowCursor(0);
    } else {
        m_cursor->HideCursor(0);
    }
}
