/*
 * Answers the pointer's questions about the running game: how far away the tool plane lies, which
 * entity has a name or GUID, and whether a movie is open. It also turns cursor messages into calls
 * on the cursor controller. The entity and movie lookups read the place of the setting manager or
 * GUI system at each use, so they can be built before either exists and follow a change of
 * setting.
 */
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

// Null when the place, the manager or its content is null, or when the content's entity manager is
// of another class than EntityManager.
EntityManager* CurrentEntities(SettingManager* const* settings) {
    SettingManager* manager = settings != nullptr ? *settings : nullptr;
    SettingContent* content = manager != nullptr ? manager->GetSettingContent() : nullptr;
    return content != nullptr ? dynamic_cast<EntityManager*>(content->GetEntityManager()) : nullptr;
}

} // namespace

float ToolPlaneCameraSource::GetToolPlaneDistance() const {
    // A distance of 12 is passed on as it is; 0, -3, NaN and infinity all give 4.5. Infinity is
    // the case that needs isfinite, since it would pass the test against zero.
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
    // The handle starts with the GUID alone, and the entity manager turns it into the entity.
    EntityHandle handle;
    handle.Assign(guid, nullptr);
    return entities->ResolveHandle(handle);
}

// One movie at a time: the player cursor is the only one asked for. The handle keeps the
// movie's name, not the movie: the GUI manager may close and free it (a setting change, the
// end of the game) while the cursor controller still holds the handle.
class GuiMovieAccess::Handle final : public IGUIMovieHandle {
public:
    explicit Handle(GUISystem* const* gui) : m_gui(gui) {}
    bool IsVisible() const override {
        // Looked up anew in each operation: a movie closed in the meantime reads as hidden, and
        // showing or invoking it does nothing.
        GUILayout* movie = Find();
        return movie != nullptr && movie->IsVisible();
    }
    void SetVisible(bool visible) override {
        if (GUILayout* movie = Find()) {
            movie->SetVisible(visible);
        }
    }
    void Invoke(const char* function, const int32_t* arguments, size_t count) override {
        GUILayout* movie = Find();
        if (movie == nullptr) {
            return;
        }
        // The arguments go over as Int values in the order given. A count of 0 still passes a
        // list, an empty one.
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (size_t i = 0; i < count; ++i) {
            list->AppendValue(KRPropertyType::Int,
                              KRPropertyValueRef::Make(new IntPropertyValue(arguments[i])));
        }
        movie->Invoke(function, list.Get());
    }
    GUILayout* Find() const {
        GUISystem* gui = m_gui != nullptr ? *m_gui : nullptr;
        GuiManager* manager = gui != nullptr ? gui->GetManager() : nullptr;
        return manager != nullptr && !name.IsEmpty() ? manager->FindMovie(name) : nullptr;
    }

    // Rewritten by each FindMovie call, even one that finds nothing, so a handle kept from an
    // earlier call then acts on the newest name.
    StringToken name;

private:
    GUISystem* const* m_gui;
};

GuiMovieAccess::GuiMovieAccess(GUISystem* const* gui) : m_handle(std::make_unique<Handle>(gui)) {}

GuiMovieAccess::~GuiMovieAccess() = default;

IGUIMovieHandle* GuiMovieAccess::FindMovie(const StringToken& name) {
    m_handle->name = name;
    // The handle stays owned by this object and is the same one each time; callers must not delete
    // it or use it after this object is gone.
    return m_handle->Find() != nullptr ? m_handle.get() : nullptr;
}

CursorShowAction::CursorShowAction(KRMessageManager* messages, PlayerCursorController* cursor)
    : KRUListener(kAfterTheController, messages), m_cursor(cursor) {
    if (messages == nullptr) {
        return;
    }
    for (const int32_t type : {MsgType::InitializeGUICursors, MsgType::Show2DCursor}) {
        // A message type whose id is 0 is not subscribed to.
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
    // This message shows the cursor whatever it carries. Any other type that arrives is read as a
    // BoolMessage, and one of another class leaves the cursor as it is.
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
