/*
 * Runs the purchase buttons that float over an exhibit's playset slots in build mode. Entering
 * build mode opens the movie and turns the map entries of the playset list into slots, each with
 * its own button; quitting drops the slots and closes the movie. A button drives the movie through
 * forced GUI actions, one that shows or hides it with its data and one that moves it. A click
 * returns as a message carrying the button's index, which has to match the position in m_slots,
 * and a successful purchase sends a build request.
 */
#include "ui/screens/PlaysetPanel.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "ui/GUILayout.h"
#include "ui/IGuiManager.h"
#include "ui/screens/ScreenMessages.h"

namespace {

// Off screen: where a button goes while its slot is behind the camera.
constexpr float kHiddenUV = -2000.0f;

const StringToken& ActionKey() {
    static const StringToken key("GUIActionToForce");
    return key;
}

const StringToken& ParametersKey() {
    static const StringToken key("GUIActionToForceParameters");
    return key;
}

void AppendInt(KRPropertyVector& list, int32_t value) {
    list.AppendValue(KRPropertyType::Int, KRPropertyValueRef::Make(new IntPropertyValue(value)));
}

void AppendBool(KRPropertyVector& list, bool value) {
    list.AppendValue(KRPropertyType::Bool, KRPropertyValueRef::Make(new BoolPropertyValue(value)));
}

void AppendFloat(KRPropertyVector& list, float value) {
    list.AppendValue(KRPropertyType::Float,
                     KRPropertyValueRef::Make(new FloatPropertyValue(value)));
}

} // namespace

// The location payload is wired once: it holds m_locationArgs itself, laid out as index, u, v, and
// Update rewrites u and v in that same vector. The show payload gets its parameters in Aim, which
// makes a new vector each time.
PlaysetButton::PlaysetButton(KRMessageManager* messages, IPlaysetScene* scene,
                             const StringToken& guiName, int32_t index)
    : m_messages(messages), m_scene(scene), m_guiName(guiName), m_index(index),
      m_showPayload(new KRPropertyMap()), m_locationPayload(new KRPropertyMap()),
      m_showArgs(new KRPropertyVector()), m_locationArgs(new KRPropertyVector()) {
    KRPropertyMap::SetStringToken(*m_showPayload, ActionKey(), StringToken("showPlaysetButton"));
    KRPropertyMap::SetStringToken(*m_locationPayload, ActionKey(), StringToken("updateLocation"));
    AppendInt(*m_locationArgs, index);
    AppendFloat(*m_locationArgs, 0.0f);
    AppendFloat(*m_locationArgs, 0.0f);
    KRPropertyMap::SetObject(*m_locationPayload, ParametersKey(), m_locationArgs.Get());
}

PlaysetButton::~PlaysetButton() = default;

void PlaysetButton::Force(KRPropertyMap& payload) {
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRGUIMessage> message(
            new KRGUIMessage(MsgType::ForceGUIAction, m_guiName, &payload));
        m_messages->Send(message.Get());
    }
}

// Aiming again at the entity already followed sends nothing, even with new data. The handle is
// stored in either case, so an empty one makes Update return early.
void PlaysetButton::Aim(const EntityHandle& entity, const KRPropertyVector& data) {
    // An empty handle is no entity to follow: the button is never shown.
    if (entity.GetId() != m_entity.GetId() && entity.GetId() != 0) {
        Vector3 position;
        const bool shown = m_scene != nullptr && m_scene->GetPosition(entity, position);
        m_showArgs = KRIntrusivePointer<KRPropertyVector>(new KRPropertyVector());
        AppendInt(*m_showArgs, m_index);
        AppendBool(*m_showArgs, shown);
        // The data follows the index and the shown flag. Button 2 with a position gets 2, true and
        // then the data values; without one it gets just 2, false, because the loop condition
        // fails at once.
        for (int32_t i = 0; shown && i < data.Count(); ++i) {
            const KRPropertyVectorElement* element = data.ElementAt(i);
            m_showArgs->AppendValue(element->typeCode, KRPropertyValueRef::Clone(element->holder));
        }
        KRPropertyMap::SetObject(*m_showPayload, ParametersKey(), m_showArgs.Get());
        Force(*m_showPayload);
    }
    m_entity = entity;
}

void PlaysetButton::Update() {
    Vector3 position;
    if (m_entity.GetId() == 0 || m_scene == nullptr || !m_scene->GetPosition(m_entity, position)) {
        return;
    }
    float u = kHiddenUV;
    float v = kHiddenUV;
    Vector3 eye;
    Vector3 facing;
    bool active = false;
    const bool camera = m_scene->GetCamera(eye, facing, active);
    // Without an active camera the point is projected unchecked. With one, it must lie in front:
    // eye (0,0,0), facing (0,0,1) and position (0,0,-5) give -5, so u and v stay at -2000 and the
    // button leaves the screen.
    if (!camera || !active || Vector3::Dot(position - eye, facing) > 0.0f) {
        m_scene->ProjectToScreenUV(position, u, v);
    }
    // Removing from the back keeps the other position valid: taking out 1 first would shift v down
    // to 1. The button index at 0 stays, and the new u and v land at 1 and 2 again.
    m_locationArgs->RemoveAt(2);
    m_locationArgs->RemoveAt(1);
    AppendFloat(*m_locationArgs, u);
    AppendFloat(*m_locationArgs, v);
    Force(*m_locationPayload);
}

// Build mode and click messages are subscribed to here, while EarnedTokens is added by Show and
// removed by Hide. The const cast is needed for the counted pointer; this class only reads the
// list.
PlaysetPanel::PlaysetPanel(KRMessageManager* messages, const Services& services,
                           const KRPropertyVector* playsetList)
    : KRUListener(messages), m_messages(messages), m_services(services),
      m_guiName("PlaysetSelection"),
      m_movie(services.gui != nullptr ? services.gui->FindMovie(m_guiName) : nullptr),
      m_list(const_cast<KRPropertyVector*>(playsetList)) {
    m_tokenArgs.AddUnsigned(0);
    if (messages != nullptr) {
        for (const int32_t type :
             {MsgType::BuildModeEntered, MsgType::BuildModeQuit, MsgType::PlaysetButtonClicked}) {
            messages->Subscribe(type, this);
        }
    }
}

PlaysetPanel::~PlaysetPanel() {
    Hide();
}

void PlaysetPanel::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::BuildModeEntered) {
        Show();
    } else if (type == MsgType::BuildModeQuit) {
        Hide();
    } else if (type == MsgType::PlaysetButtonClicked) {
        Buy(screen_messages::PayloadOf(message));
    } else if (type == MsgType::EarnedTokens) {
        ShowTokenCount();
    }
}

void PlaysetPanel::Show() {
    // Filled slots mean the panel is already showing, so a repeated BuildModeEntered does not
    // double the buttons.
    if (!m_slots.empty() || m_list == nullptr) {
        return;
    }
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::EarnedTokens, this);
    }
    screen_messages::SendGui(m_messages, MsgType::OpenGUI, m_guiName);
    ShowTokenCount();
    static const StringToken nameKey("Name");
    static const StringToken locationKey("LocationProxyName");
    static const StringToken unlockKey("UnlockableID");
    for (int32_t i = 0; i < m_list->Count(); ++i) {
        const IKRPropertyContainer* entry = story_data::MapOf(m_list->HolderAt(i));
        if (entry == nullptr) {
            continue;
        }
        Slot slot;
        IPlaysetScene* scene = m_services.scene;
        if (scene != nullptr) {
            slot.slot = scene->FindEntity(story_data::ReadToken(*entry, nameKey, StringToken()));
            slot.location =
                scene->FindEntity(story_data::ReadToken(*entry, locationKey, StringToken()));
        }
        slot.unlockable = story_data::ReadToken(*entry, unlockKey, StringToken());
        // The index is the number of slots so far, not i, so skipped entries leave no gap. If the
        // second of three entries is no map, the third gets index 1, and Buy finds it at
        // m_slots[1].
        slot.button = std::make_unique<PlaysetButton>(m_messages, scene, m_guiName,
                                                      static_cast<int32_t>(m_slots.size()));
        const KRIntrusivePointer<KRPropertyVector> data = MakeButtonData(*entry, slot);
        // Aim has to come first, since Update follows the entity that Aim stores. The extra update
        // places the button at once.
        slot.button->Aim(slot.location, *data);
        slot.button->Update();
        m_slots.push_back(std::move(slot));
    }
}

void PlaysetPanel::Hide() {
    m_slots.clear();
    // Every hide closes the movie, whether this panel opened it or not.
    screen_messages::SendGui(m_messages, MsgType::CloseGUI, m_guiName);
    if (m_messages != nullptr) {
        m_messages->Unsubscribe(MsgType::EarnedTokens, this);
    }
}

void PlaysetPanel::Update() {
    for (Slot& slot : m_slots) {
        slot.button->Update();
    }
}

// Builds the data part of a button's show arguments. The Add calls fix the layout and the Set
// calls fill it by position, so a change in one has to be matched in the other. Without an
// economy, cost and lock state come from a default UnlockView.
KRIntrusivePointer<KRPropertyVector> PlaysetPanel::MakeButtonData(const IKRPropertyContainer& entry,
                                                                  const Slot& slot) {
    static const StringToken defaultKey("DefaultImage");
    static const StringToken builtKey("BuiltImage");
    static const StringToken titleKey("TitleLocID");
    GuiArgumentList data;
    data.AddResource().AddResource().AddText().AddUnsigned(0).AddBool(false).AddBool(false).AddBool(
        false);
    data.AddIdentifier();
    data.SetResource(0, story_data::ReadPath(entry, defaultKey));
    data.SetResource(1, story_data::ReadPath(entry, builtKey));
    KRUnicodeString title;
    FormatLocIdText(story_data::ReadToken(entry, titleKey, StringToken()), title);
    data.SetText(2, title);
    IPlaysetEconomy* economy = m_services.economy;
    const UnlockView unlock =
        economy != nullptr ? economy->FindUnlock(slot.unlockable) : UnlockView();
    data.SetUnsigned(3, unlock.cost);
    data.SetBool(4, !unlock.unlocked);
    data.SetBool(5, economy != nullptr && economy->IsNew(slot.unlockable));
    data.SetBool(6, m_services.scene != nullptr && m_services.scene->HoldsBuiltItem(slot.slot));
    data.SetIdentifier(7, slot.unlockable);
    // The returned pointer holds its own reference, which keeps the vector alive once the local
    // list is gone.
    return KRIntrusivePointer<KRPropertyVector>(const_cast<KRPropertyVector*>(data.Get()));
}

void PlaysetPanel::Buy(const KRPropertyMap* payload) {
    static const StringToken playsetKey("PlaysetID");
    static const StringToken playerKey("PlayerID");
    // Stands for a missing index: it fails the range check below, so a null payload or an absent
    // key buys nothing.
    const uint32_t none = 0xFFFFFFFFu;
    const int32_t noPlayer = -1;
    const uint32_t index =
        payload != nullptr ? *payload->GetValueOrDefault<uint32_t>(playsetKey, &none) : none;
    const int32_t player =
        payload != nullptr ? *payload->GetValueOrDefault<int32_t>(playerKey, &noPlayer) : noPlayer;
    // The order matters: the range check guards m_slots[index], and TryUnlock comes last because
    // it makes the purchase. A refusal sends no build request, but the token count and rank are
    // still refreshed.
    if (index < m_slots.size() && m_services.economy != nullptr &&
        m_services.economy->TryUnlock(m_slots[index].unlockable)) {
        KRIntrusivePointer<KRPropertyMap> build(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*build, StringToken("GUID"),
                                           static_cast<uint32_t>(m_slots[index].slot.GetId()));
        KRPropertyMap::SetInt(*build, StringToken("PlayerID"), player);
        screen_messages::SendMap(m_messages, MsgType::BuildNextItemInSlot, build.Get());
    }
    ShowTokenCount();
    screen_messages::SendPlain(m_messages, MsgType::UpdateExhibitRankUI);
}

void PlaysetPanel::ShowTokenCount() {
    m_tokenArgs.SetUnsigned(0, m_services.economy != nullptr ? m_services.economy->GetTokenBalance()
                                                             : 0u);
    m_tokenArgs.InvokeOn(m_movie, "setTokenCount");
}
