/*
 * Follows one animal at a time through a handle and copies its properties into the "ToolWellPanel"
 * movie. The start of tracking is subscribed for good, while the five other message types form a
 * set that StartTracking switches on and the end of tracking or of the setting switches off.
 * Updates read the entity afresh through m_tracked and treat a missing one as no animal. The info
 * screen adds the favourites to this movie and is itself opened and filled on request.
 */
#include "ui/screens/ToolWellAnimalPanel.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "ui/GUILayout.h"
#include "ui/IGuiManager.h"
#include "ui/screens/AnimalInfoScreen.h"
#include "world/Entity.h"

namespace {

// The fallback's own address is the default, so the pointer read here is not null for a missing
// key, and the value is copied out before the fallback goes. T comes from the fallback's type: 0u
// looks for an unsigned value, where a plain 0 would look for a signed one.
template <class T>
T AnimalValue(const IKRPropertyContainer& map, const char* key, T fallback) {
    const StringToken token(key);
    return *map.GetValueOrDefault<T>(token, &fallback);
}

// The payload's "Entity", held as an entity or as a handle; none for anything else.
EntityHandle TrackedEntity(KRMessage* message) {
    const KRPropertyMap* payload = message->IsPropertyMapMessage()
                                       ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                                       : nullptr;
    static const StringToken entityKey("Entity");
    const KRPropertyValueRef* holder = payload != nullptr ? payload->Get(entityKey) : nullptr;
    KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    // PayloadAs gives null when the value is of another kind, so the two accepted forms are tried
    // in turn.
    if (Entity* const* entity = PayloadAs<EntityPointerPropertyValue>(value)) {
        return EntityHandle(*entity, nullptr);
    }
    if (const EntityHandle* handle = PayloadAs<EntityHandlePropertyValue>(value)) {
        return *handle;
    }
    return EntityHandle();
}

// The info panel's context for an animal seen in its exhibit.
constexpr int32_t kExhibitContext = 0;

} // namespace

ToolWellAnimalPanel::ToolWellAnimalPanel(KRMessageManager* messages, IGuiManager* gui,
                                         AnimalInfoScreen* info)
    : SwitchableListener(messages), m_guiName("ToolWellPanel"), m_info(info) {
    // These are only gathered here; SubscribeAll and UnsubscribeAll later switch them together.
    for (const int32_t type :
         {MsgType::AutoTrackingEnded, MsgType::EarnedHearts, MsgType::SettingDeactivated,
          MsgType::FavoriteDiscovered, MsgType::ShowAnimalInfoScreen}) {
        AddMessage(type);
    }
    if (messages != nullptr) {
        // Kept out of the switched set: if UnsubscribeAll dropped this one too, no later animal
        // could wake the panel.
        messages->Subscribe(MsgType::AutoTrackingStarted, this);
    }
    m_movie = gui != nullptr ? gui->FindMovie(m_guiName) : nullptr;
    // Slots 0 to 6: animal followed, hearts total, name, a string sent empty, animal id,
    // backstory, star. UpdateHeartCounter and ClearHeader write by these numbers.
    m_heartArgs.AddBool().AddUnsigned().AddText().AddString().AddUnsigned().AddText().AddBool();
}

ToolWellAnimalPanel::~ToolWellAnimalPanel() = default;

void ToolWellAnimalPanel::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::AutoTrackingStarted) {
        StartTracking(message);
    } else if (type == MsgType::AutoTrackingEnded) {
        // The handle must be cleared first: UpdateHeartCounter then finds no animal and takes its
        // ClearHeader path.
        m_tracked.Clear();
        UpdateHeartCounter();
        UnsubscribeAll();
    } else if (type == MsgType::EarnedHearts) {
        UpdateHeartCounter();
    } else if (type == MsgType::FavoriteDiscovered) {
        ReloadFavorites();
    } else if (type == MsgType::ShowAnimalInfoScreen) {
        ShowInfoScreen();
    } else if (type == MsgType::SettingDeactivated) {
        // The setting's camera goes with it and follows nothing now, and with the panel deaf the
        // tool well's Info would open nothing: the header must not go on naming the animal.
        ClearHeader();
        // m_tracked keeps its handle here, unlike at the end of tracking; the next start replaces
        // it.
        UnsubscribeAll();
    }
}

void ToolWellAnimalPanel::StartTracking(KRMessage* message) {
    // Set before the two refreshes below, which read it. A start while another animal is followed
    // just replaces the handle, and a message without a usable entity leaves an empty one, so the
    // header is cleared.
    m_tracked = TrackedEntity(message);
    SubscribeAll();
    UpdateHeartCounter();
    ReloadFavorites();
}

void ToolWellAnimalPanel::ClearHeader() {
    // The rest keeps the last animal's values: the movie shows none of them now.
    m_heartArgs.SetBool(0, false);
    m_heartArgs.InvokeOn(m_movie, "updateHeartCounter");
}

void ToolWellAnimalPanel::UpdateHeartCounter() {
    Entity* animal = m_tracked.Get();
    if (animal == nullptr) {
        ClearHeader();
        return;
    }
    m_heartArgs.SetBool(0, true);
    m_heartArgs.SetUnsigned(1, AnimalValue(*animal, "HeartsTotal", 0u));
    m_heartArgs.SetText(2, AnimalValue(*animal, "AnimalDisplayName", KRUnicodeString()));
    m_heartArgs.SetString(3, KRString());
    m_heartArgs.SetUnsigned(4, static_cast<uint32_t>(m_tracked.GetId()));
    m_heartArgs.SetText(5, AnimalValue(*animal, "AnimalDisplayBackstory", KRUnicodeString()));
    m_heartArgs.SetBool(6, AnimalValue(*animal, "IsStarAnimal", false));
    m_heartArgs.InvokeOn(m_movie, "updateHeartCounter");
}

void ToolWellAnimalPanel::ReloadFavorites() {
    // Unload, add, load: the old entries go before the new ones are added. The closing call is
    // made even without an animal, so the movie is not left between the two steps.
    InvokeIfLoaded(m_movie, "unloadFavoriteItems");
    Entity* animal = m_tracked.Get();
    if (animal != nullptr && m_info != nullptr) {
        m_info->AddFavorites(m_movie, *animal);
    }
    InvokeIfLoaded(m_movie, "loadFavoriteItems");
}

void ToolWellAnimalPanel::ShowInfoScreen() {
    if (m_info == nullptr) {
        return;
    }
    m_info->Show(true);
    // An animal deleted since tracking started, or none at all, leaves the panel unfilled.
    if (Entity* animal = m_tracked.Get()) {
        m_info->Fill(*animal, animal->GetName(), kExhibitContext);
    }
}
