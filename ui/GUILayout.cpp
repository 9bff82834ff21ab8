/*
 * Holds the state shared by the screens: a data map, a place, and two bytes of flags. ReadLayout
 * fills these from a layout's general section, and SetData merges further entries into the map at
 * creation or later. The setters change one flag and then let ModalCheck compare the new state
 * with what was last announced, so the bit must change before the check runs. An exclusive layout
 * also tells the manager when it is shown, hidden or resumed.
 */
#include "ui/GUILayout.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "ui/GuiProperties.h"
#include "ui/IGuiManager.h"

#include <algorithm>

namespace {

const StringToken& InitializersKey() {
    static const StringToken key("GUIFlashInitializers");
    return key;
}

} // namespace

// The data map exists from here on even without a factory, or when the factory returns null,
// because a plain map then takes its place. ReadLayout and SetData rely on that, as both write
// into it.
GUILayout::GUILayout(const StringToken& name, PropertyMapFactory* mapFactory,
                     KRMessageManager* messages, IGuiManager* manager)
    : m_messages(messages), m_manager(manager), m_name(name) {
    KRPropertyMap* data =
        mapFactory != nullptr ? mapFactory->CreateWithPropertyMapName(0) : nullptr;
    m_data = data != nullptr ? KRIntrusivePointer<KRPropertyMap>(data)
                             : KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*m_data, StringToken("GUIName"), name);
}

GUILayout::~GUILayout() = default;

// Writes the flag bits directly instead of calling the setters, so reading a layout sends no modal
// message and makes no exclusive display call. On false, nothing has been changed.
bool GUILayout::ReadLayout(const IKRPropertyContainer& layout, IGuiManager* manager) {
    KRIntrusivePointer<IKRPropertyContainer> general = gui_props::GetMap(layout, "GUIGeneralData");
    if (general == nullptr) {
        return false;
    }
    const IKRPropertyContainer& g = *general;
    // Clears the bit as well as setting it, so a value read as false overrides an earlier true:
    // 0x05 with kModal (0x04) off becomes 0x01. Other bits, such as kModalSent and kSuspended,
    // keep their state.
    auto flag = [](bool on, uint8_t bit, uint8_t& flags) {
        flags = static_cast<uint8_t>(on ? flags | bit : flags & ~bit);
    };
    flag(gui_props::GetBool(g, "GUIVisible", false), kVisible, m_flagsA);
    flag(gui_props::GetBool(g, "GUIActive", false), kActive, m_flagsA);
    flag(gui_props::GetBool(g, "GUIModal", false), kModal, m_flagsA);
    flag(gui_props::GetBool(g, "GUIPauseGame", false), kPauseGame, m_flagsA);
    flag(gui_props::GetBool(g, "GUIUpdateOverModal", false), kUpdateOverModal, m_flagsA);
    flag(gui_props::GetBool(g, "GUIExclusiveDisplay", false), kExclusive, m_flagsA);
    flag(gui_props::GetBool(g, "GUIFullScreen", false), kFullScreen, m_flagsA);
    flag(gui_props::GetBool(g, "GUISwallowsUserInput", true), kSwallows, m_flagsB);
    m_x = gui_props::GetInt(g, "GUIXPos", 0);
    m_y = gui_props::GetInt(g, "GUIYPos", 0);
    m_width = gui_props::GetInt(g, "GUIWidth", 0);
    m_height = gui_props::GetInt(g, "GUIHeight", 0);
    m_depth = gui_props::GetFloat(g, "GUIZDepth", 0.0f);
    std::u16string textFile;
    if (manager != nullptr && gui_props::GetWide(g, "GUITextLocIDFile", textFile)) {
        manager->AddLocalizedTextFile(textFile);
    }
    KRIntrusivePointer<IKRPropertyContainer> starting = gui_props::GetMap(g, "GUIStartingData");
    // Starting data held in another kind of container is ignored, and the layout still counts as
    // read.
    if (auto* map = dynamic_cast<KRPropertyMap*>(starting.Get())) {
        SetData(*map, {});
    }
    return true;
}

void GUILayout::SetVisible(bool visible) {
    if (visible == IsVisible()) {
        return;
    }
    m_flagsA = static_cast<uint8_t>(visible ? m_flagsA | kVisible : m_flagsA & ~kVisible);
    ModalCheck();
    if (IsExclusiveDisplay() && m_manager != nullptr) {
        m_manager->ExclusiveDisplay(this, visible);
    }
}

void GUILayout::SetActive(bool active) {
    if (active == IsActive()) {
        return;
    }
    m_flagsA = static_cast<uint8_t>(active ? m_flagsA | kActive : m_flagsA & ~kActive);
    ModalCheck();
}

// Has no early return for an unchanged state, so each resume of a shown exclusive layout claims
// the display again. Suspending does not give the display up here.
void GUILayout::SetSuspended(bool suspended) {
    m_flagsB = static_cast<uint8_t>(suspended ? m_flagsB | kSuspended : m_flagsB & ~kSuspended);
    if (!suspended && IsExclusiveDisplay() && IsVisible() && m_manager != nullptr) {
        m_manager->ExclusiveDisplay(this, true);
    }
}

// Type 0 sends nothing. The message lives on the stack, so its pointer must not be kept after Send
// returns.
void GUILayout::SendNow(int32_t typeId) {
    if (m_messages != nullptr && typeId != 0) {
        KRMessage message(typeId);
        m_messages->Send(&message);
    }
}

// kModalSent remembers that the activation was announced, which keeps the two messages paired:
// showing and then activating sends one ActivateModalUI, and hiding and then deactivating sends
// one DeactivateModalUI, at the first of the two steps.
void GUILayout::ModalCheck() {
    if (!IsModal()) {
        return;
    }
    // Tests the raw bit instead of the virtual IsVisible, since GUIMovie's override also needs a
    // loaded player and would delay the message until then.
    const bool both = (m_flagsA & kVisible) != 0 && IsActive();
    if (both && (m_flagsA & kModalSent) == 0) {
        SendNow(MsgType::ActivateModalUI);
        m_flagsA |= kModalSent;
        ModalActivated();
    } else if (!both && (m_flagsA & kModalSent) != 0) {
        SendNow(MsgType::DeactivateModalUI);
        m_flagsA = static_cast<uint8_t>(m_flagsA & ~kModalSent);
        ModalDeactivated();
    }
}

void GUILayout::SetData(const IKRPropertyContainer& source,
                        const std::vector<StringToken>& excluded) {
    const auto* map = dynamic_cast<const KRPropertyMap*>(&source);
    if (map == nullptr || m_data == nullptr) {
        return;
    }
    static const StringToken kLocIds("GUIDataAsLocIDs");
    const KRPropertyMapEntry* entries = map->Entries();
    for (int32_t i = 0; i < map->Count(); ++i) {
        const StringToken& key = entries[i].key;
        if (key == InitializersKey() || key == kLocIds ||
            std::find(excluded.begin(), excluded.end(), key) != excluded.end()) {
            continue;
        }
        // Each value is cloned, so the source's holder is not shared. When there is no clone, the
        // key keeps whatever the data had before.
        if (KRPropertyValueRef* copy = KRPropertyValueRef::Clone(entries[i].holder)) {
            m_data->Set(key, copy);
        }
    }
    KRIntrusivePointer<KRPropertyVector> added = gui_props::GetVector(*map, "GUIFlashInitializers");
    if (added == nullptr) {
        return;
    }
    // Initializers pile up across calls instead of replacing each other: two waiting and three
    // added leave five, the older ones first.
    KRIntrusivePointer<KRPropertyVector> own =
        gui_props::GetVector(*m_data, "GUIFlashInitializers");
    if (own == nullptr) {
        own = KRIntrusivePointer<KRPropertyVector>(new KRPropertyVector());
        m_data->Set(InitializersKey(),
                    KRPropertyValueRef::Make(new VectorPropertyValue(own.Get())));
    }
    // Counted first: a list appended to itself must not grow while it is walked.
    const int32_t count = added->Count();
    for (int32_t i = 0; i < count; ++i) {
        const KRPropertyVectorElement* element = added->ElementAt(i);
        if (element != nullptr) {
            own->AppendValue(element->typeCode, KRPropertyValueRef::Clone(element->holder));
        }
    }
}
