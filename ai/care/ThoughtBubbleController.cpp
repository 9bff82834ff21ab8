/*
 * Decides what an animal's thought bubble offers and sends it to the tool well as a GUI action.
 * Show needs the animal on screen, then either repeats the last item or chooses anew from the top
 * need, the dirt and the item lists, and remembers the choice for the next call. The lists are
 * copies made by ReadInventory when the tool well screen is activated, so before that there is no
 * food, toy or tool to suggest. Pick-up, put-down and deletion messages maintain the held
 * entities, which are matched to items by description name. The repeat time runs down only through
 * Update.
 */
#include "ai/care/ThoughtBubbleController.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "core/util/IRandomGenerator.h"
#include "messages/EntityMessages.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyTextForms.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "render/system/ParamBlock.h"
#include "world/Entity.h"
#include "world/EntityWorldServices.h"

#include <cstdio>
#include <string>

using namespace rule_description;

namespace {

const StringToken kBubbleMovie("ToolWellPanel");
const StringToken kBubbleKeyAction("GUIActionToForce");
const StringToken kBubbleKeyParameters("GUIActionToForceParameters");
const StringToken kBubbleShow("showThoughtBubble");
const StringToken kBubbleHide("hideThoughtBubble");
const StringToken kBubbleKeyHunger("HungerNeed");
const StringToken kBubbleKeyPlay("PlayNeed");
const StringToken kBubbleKeyTopNeed("TopNeed");
const StringToken kBubbleKeyDirt("PctDirty");
const StringToken kBubbleKeyCleaning("PotentialToolsForCleaning");
const StringToken kBubbleKeyFood("PlayerInventoryFood");
const StringToken kBubbleKeyToys("PlayerInventoryToys");
const StringToken kBubbleKeyTools("PlayerInventoryTools");
const StringToken kBubbleKeyDisqualify("DisqualifyInventoryItemFromThoughtBubble");
const StringToken kBubbleKeyShown("ShownInInventory");
const StringToken kBubbleKeyIcon("PlayerInventoryItemIcon");
const StringToken kBubbleKeyTemplate("PlayerInventoryItemTemplate");
const StringToken kBubbleKeyToolID("ToolID");
const StringToken kBubbleKeyUnlockable("UnlockableID");
const StringToken kBubbleSleepIcon("icon_sleep.gfx");
const StringToken kBubbleSleepTool("sleep");

// A name of a list or inventory entry, in any text type: icons and templates are text, ids
// tokens or identifiers, and data may write either as the other or as unicode text.
StringToken NameOf(const KRPropertyValueRef* holder) {
    return property_text::NameOrEmpty(holder);
}

// Appends to the list without clearing it, so the caller empties it first. Food and toys carry a
// Template and leave ToolID empty; tools do the opposite, and Show passes both fields on either
// way.
void ReadItems(const IKRPropertyContainer& inventory, const StringToken& key, bool tools,
               std::vector<ThoughtBubbleItem>& out) {
    KRIntrusivePointer<KRPropertyVector> list = ReadVector(inventory, key);
    if (list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = HeldMap(list->HolderAt(i));
        // An entry is taken unless it says otherwise: a missing disqualify flag reads as false and
        // a missing shown flag as true. Entries that are not maps are skipped too.
        if (entry == nullptr || ReadBool(*entry, kBubbleKeyDisqualify, false) ||
            !ReadBool(*entry, kBubbleKeyShown, true)) {
            continue;
        }
        ThoughtBubbleItem item;
        item.Icon = NameOf(entry->Get(kBubbleKeyIcon));
        if (tools) {
            item.ToolID = NameOf(entry->Get(kBubbleKeyToolID));
        } else {
            item.Template = NameOf(entry->Get(kBubbleKeyTemplate));
        }
        item.UnlockableID = NameOf(entry->Get(kBubbleKeyUnlockable));
        out.push_back(item);
    }
}

// An entity's description as the inventory names it: its whole name or the file's stem.
bool DescribedAs(const Entity& entity, const StringToken& name) {
    // For a description "items/food/apple.xml" both the whole text and "apple" match. Only the
    // last dot ends the stem, so "apple.big.xml" gives "apple.big". An empty name matches nothing,
    // which keeps items without a template from counting as held.
    const KRUnicodeString& description = entity.GetDescriptionName();
    if (name.IsEmpty() || description.CStr() == nullptr) {
        return false;
    }
    std::u16string text(description.CStr());
    const size_t slash = text.find_last_of(u"/\\");
    std::u16string stem = slash == std::u16string::npos ? text : text.substr(slash + 1);
    const size_t dot = stem.rfind(u'.');
    if (dot != std::u16string::npos) {
        stem.erase(dot);
    }
    const std::string narrow(name.CStr());
    // Each char becomes one char16_t without decoding, so the comparison is meant for ASCII names.
    // It is case-sensitive.
    const std::u16string wide(narrow.begin(), narrow.end());
    return text == wide || stem == wide;
}

} // namespace

ThoughtBubbleController::ThoughtBubbleController(const ThoughtBubbleServices& services,
                                                 const EntityHandle& animal,
                                                 IKRPropertyContainer* table)
    : KRUListener(services.messages), m_services(services), m_animal(animal), m_table(table),
      m_show(new KRPropertyMap()), m_hide(new KRPropertyMap()) {
    if (Entity* entity = animal.Get()) {
        // A "GUID" property on the entity takes precedence over the entity's own GUID. The id must
        // be settled here, before the hide request and the targeted subscriptions below are built
        // from it.
        m_guid = ReadInt(*entity, StringToken("GUID"), static_cast<int32_t>(entity->GetGUID()));
        m_behavior = KRIntrusivePointer<IBehaviorComponent>(FindBehaviorComponent(entity));
        if (KRIntrusivePointer<KRPropertyVector> tools = ReadVector(*entity, kBubbleKeyCleaning)) {
            for (int32_t i = 0; i < tools->Count(); ++i) {
                const StringToken tool = NameOf(tools->HolderAt(i));
                // Empty names are dropped so that an inventory tool without a ToolID cannot match
                // one in ChooseCleaningTool.
                if (!tool.IsEmpty()) {
                    m_cleaningTools.push_back(tool);
                }
            }
        }
    }
    KRPropertyMap::SetStringToken(*m_show, kBubbleKeyAction, kBubbleShow);
    KRPropertyMap::SetStringToken(*m_hide, kBubbleKeyAction, kBubbleHide);
    // The hide request never changes, so its parameters, just the animal's id, are filled in once.
    // Those of the show request depend on the item and the screen position and are set by each
    // Show.
    KRIntrusivePointer<KRPropertyVector> hide(new KRPropertyVector());
    hide->AppendValue(KRPropertyType::Int, KRPropertyValueRef::Make(new IntPropertyValue(m_guid)));
    KRPropertyMap::SetObject(*m_hide, kBubbleKeyParameters, hide.Get());

    if (KRMessageManager* messages = GetManager()) {
        // Show and hide requests are subscribed for this animal's id alone. The inventory and the
        // held objects concern the player, so those messages are taken whatever their target.
        messages->SubscribeTarget(m_guid, MsgType::ShowThoughtBubble, this);
        messages->SubscribeTarget(m_guid, MsgType::HideThoughtBubble, this);
        for (const int32_t type : {MsgType::ActivateToolWellScreen, MsgType::ObjectPickedUp,
                                   MsgType::ObjectPutDown, MsgType::EntityDeleting}) {
            messages->Subscribe(type, this);
        }
    }
}

ThoughtBubbleController::~ThoughtBubbleController() = default;

void ThoughtBubbleController::Update() {
    // Counting stops at the first value that is zero or below, which Show reads as expired.
    // Without a clock the time stands still and a choice lasts until the top need changes.
    if (m_repeat > 0.0f && m_services.clock != nullptr) {
        m_repeat -= m_services.clock->GetDeltaTime();
    }
}

void ThoughtBubbleController::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ShowThoughtBubble) {
        Show();
    } else if (type == MsgType::HideThoughtBubble) {
        Hide();
    } else if (type == MsgType::ActivateToolWellScreen) {
        ReadInventory();
    } else if (type == MsgType::ObjectPickedUp || type == MsgType::ObjectPutDown ||
               type == MsgType::EntityDeleting) {
        // Only a pick-up adds to the held list; putting down and deletion both remove. A message
        // of one of these types that carries no entity handle is ignored.
        if (const auto* held = dynamic_cast<const EntityHandleMessage*>(message)) {
            OnHeld(held->GetEntityHandle(), type == MsgType::ObjectPickedUp);
        }
    }
}

// Keeps each entity at most once, compared by id: a second pick-up of a held entity changes
// nothing, and removing one that is not listed does nothing. Id 0 is no entity.
void ThoughtBubbleController::OnHeld(const EntityHandle& entity, bool add) {
    if (entity.GetId() == 0) {
        return;
    }
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        if (it->GetId() == entity.GetId()) {
            if (!add) {
                m_held.erase(it);
            }
            return;
        }
    }
    if (add) {
        m_held.push_back(entity);
    }
}

void ThoughtBubbleController::ReadInventory() {
    KRIntrusivePointer<IKRPropertyContainer> inventory =
        m_services.inventory != nullptr ? m_services.inventory->GetInventory() : nullptr;
    // Without an inventory the lists from the last successful read stay in use; they are cleared
    // only once there is something to replace them.
    if (inventory == nullptr) {
        return;
    }
    m_food.clear();
    m_toys.clear();
    m_tools.clear();
    ReadItems(*inventory, kBubbleKeyFood, false, m_food);
    ReadItems(*inventory, kBubbleKeyToys, false, m_toys);
    ReadItems(*inventory, kBubbleKeyTools, true, m_tools);
}

void ThoughtBubbleController::Send(KRPropertyMap& request) {
    if (KRMessageManager* messages = GetManager()) {
        KRIntrusivePointer<KRGUIMessage> message(
            new KRGUIMessage(MsgType::ForceGUIAction, kBubbleMovie, &request));
        messages->Send(message.Get());
    }
}

// Sent whether or not a bubble is up. The remembered item and its repeat time stay, so a Show soon
// afterwards can bring back the same item.
void ThoughtBubbleController::Hide() {
    Send(*m_hide);
}

float ThoughtBubbleController::Variable(const StringToken& key, float fallback) const {
    return VariableFloat(m_table.Get(), key, fallback);
}

// False without a behaviour component or a projection. On success uv holds the position that Show
// passes on.
bool ThoughtBubbleController::OnScreen(float (&uv)[2]) const {
    if (m_behavior == nullptr || m_services.projection == nullptr) {
        return false;
    }
    Matrix44 head;
    m_behavior->GetReferenceTransform(head);
    // Row 3 of the matrix is its translation, so this is the world position of the reference
    // transform.
    const Vector3 point(head.At(3, 0), head.At(3, 1), head.At(3, 2));
    // A point behind the eye projects through it, often into the picture.
    Vector3 eye;
    Vector3 view;
    if (m_services.camera != nullptr && m_services.camera->GetCameraPose(eye, view)) {
        const Vector3 d(point.x - eye.x, point.y - eye.y, point.z - eye.z);
        // The dot product with the view direction is positive only in front of the eye. With the
        // eye at the origin looking along (0, 0, 1), a point at (1, 0, -2) gives -2 and is
        // rejected. When no pose is available the test is skipped.
        if (d.x * view.x + d.y * view.y + d.z * view.z <= 0.0f) {
            return false;
        }
    }
    m_services.projection->ProjectToScreenUV(point, uv);
    // The picture's edges count as on screen, so exactly 0 or 1 passes.
    return uv[0] >= 0.0f && uv[0] <= 1.0f && uv[1] >= 0.0f && uv[1] <= 1.0f;
}

void ThoughtBubbleController::Show() {
    float uv[2] = {0.0f, 0.0f};
    if (!OnScreen(uv)) {
        return;
    }
    const int32_t topNeed = m_table != nullptr ? ReadInt(*m_table, kBubbleKeyTopNeed, 0) : 0;
    ThoughtBubbleItem item;
    // The last item is repeated only while its time runs, it has an icon and the need is the same.
    // The icon test makes the first call choose, although the repeat time starts at 10 seconds,
    // and has an empty bubble chosen anew each time. Repeating does not restart the time: an item
    // chosen at second 0 and shown again at second 8 is open to change from second 10.
    if (m_repeat > 0.0f && !m_last.Icon.IsEmpty() && topNeed == m_lastTopNeed) {
        item = m_last;
    } else {
        // ChooseItem compares the need with m_lastTopNeed, so that field may be updated only
        // afterwards. When nothing is chosen all three remembered values stay, and the need still
        // counts as changed on the next call.
        if (!ChooseItem(topNeed, item)) {
            return;
        }
        m_last = item;
        m_repeat = kRepeatSeconds;
        m_lastTopNeed = topNeed;
    }

    // The values carry no keys, so their order is what identifies them: animal id, icon, template,
    // u, v, icon scale, tool id. The tool id goes as an identifier, while icon and template go as
    // string tokens.
    KRIntrusivePointer<KRPropertyVector> parameters(new KRPropertyVector());
    parameters->AppendValue(KRPropertyType::Int,
                            KRPropertyValueRef::Make(new IntPropertyValue(m_guid)));
    parameters->AppendValue(KRPropertyType::StringToken, StringTokenValue::Create(item.Icon));
    parameters->AppendValue(KRPropertyType::StringToken, StringTokenValue::Create(item.Template));
    for (const float value : {uv[0], uv[1], kIconScale}) {
        parameters->AppendValue(KRPropertyType::Float,
                                KRPropertyValueRef::Make(new FloatPropertyValue(value)));
    }
    parameters->AppendValue(KRPropertyType::Identifier,
                            KRPropertyValueRef::Make(new IdentifierPropertyValue(item.ToolID)));
    KRPropertyMap::SetObject(*m_show, kBubbleKeyParameters, parameters.Get());
    Send(*m_show);

    if (m_services.log != nullptr) {
        Entity* animal = m_animal.Get();
        char line[256];
        // A line longer than the buffer is cut at 255 characters, and an animal that no longer
        // resolves is logged as "?".
        std::snprintf(line, sizeof(line), "thought bubble %s: %s",
                      animal != nullptr ? animal->GetName().CStr() : "?",
                      item.Icon.IsEmpty() ? "(empty)" : item.Icon.CStr());
        m_services.log->Line(line);
    }
}

// Dirt is looked at before the top need. Once the cleaning branch is taken its result is final: if
// no tool fits, nothing is shown, and the top need is not tried instead.
bool ThoughtBubbleController::ChooseItem(int32_t topNeed, ThoughtBubbleItem& out) {
    // The dirt lives on the animal itself (the cleaning tools write it there), not in the
    // variable table.
    float dirt = 0.0f;
    // All three comparisons are strict. Dirt 0.6 with hunger 0.4 and play 0.2 leads to a cleaning
    // tool; with hunger at exactly 0.5 the top need decides. A missing hunger or play value reads
    // as 0 and so does not stand in the way.
    if (HasVariableFloat(m_animal.Get(), kBubbleKeyDirt, dirt) && dirt > kDirtyAbove &&
        Variable(kBubbleKeyHunger, 0.0f) < kDirtyAbove &&
        Variable(kBubbleKeyPlay, 0.0f) < kDirtyAbove) {
        return ChooseCleaningTool(out);
    }
    const bool changed = topNeed != m_lastTopNeed;
    switch (topNeed) {
    case 1:
        return ChooseFrom(m_food, changed, out);
    case 2:
        return ChooseFrom(m_toys, changed, out);
    case 3:
        // Sleep comes from no inventory list, so neither the unlock nor the held check applies to
        // it.
        out = ThoughtBubbleItem{kBubbleSleepIcon, StringToken(), kBubbleSleepTool, StringToken()};
        return true;
    default:
        // Any other need still shows a bubble, but one with an empty item.
        out = ThoughtBubbleItem();
        return true;
    }
}

// The order of the inventory decides between several fitting tools; the order of the animal's own
// list has no influence.
bool ThoughtBubbleController::ChooseCleaningTool(ThoughtBubbleItem& out) {
    for (const ThoughtBubbleItem& tool : m_tools) {
        for (const StringToken& cleaning : m_cleaningTools) {
            if (tool.ToolID == cleaning && IsUnlocked(tool.UnlockableID)) {
                out = tool;
                return true;
            }
        }
    }
    return false;
}

// Picks at random among the unlocked items, unless the player holds one of them. A held item
// settles the result at once, even after candidates were gathered: if the need has just changed it
// is shown itself, otherwise nothing is. Locked items are passed over before the held check, so
// holding one has no effect.
bool ThoughtBubbleController::ChooseFrom(const std::vector<ThoughtBubbleItem>& items,
                                         bool needChanged, ThoughtBubbleItem& out) {
    std::vector<const ThoughtBubbleItem*> candidates;
    for (const ThoughtBubbleItem& item : items) {
        if (!IsUnlocked(item.UnlockableID)) {
            continue;
        }
        if (IsHeld(item.Template)) {
            if (!needChanged) {
                return false;
            }
            out = item;
            return true;
        }
        // The pointers refer into the caller's list, which must not change before the pick is
        // copied out.
        candidates.push_back(&item);
    }
    if (candidates.empty()) {
        return false;
    }
    const int32_t count = static_cast<int32_t>(candidates.size());
    int32_t pick = m_services.random != nullptr ? m_services.random->RandomIndex(count) : 0;
    // Without a random source, or with an index outside the list, the first candidate is taken.
    if (pick < 0 || pick >= count) {
        pick = 0;
    }
    out = *candidates[static_cast<size_t>(pick)];
    return true;
}

// Without an unlock query everything counts as locked, which leaves only the sleep item and the
// empty bubble.
bool ThoughtBubbleController::IsUnlocked(const StringToken& id) const {
    return m_services.unlocks != nullptr && m_services.unlocks->IsUnlocked(id);
}

bool ThoughtBubbleController::IsHeld(const StringToken& description) const {
    for (const EntityHandle& handle : m_held) {
        // A handle whose entity no longer resolves is passed over, so a stale entry in the list
        // cannot hold back a suggestion.
        if (const Entity* entity = handle.Get();
            entity != nullptr && DescribedAs(*entity, description)) {
            return true;
        }
    }
    return false;
}
