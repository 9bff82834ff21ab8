/*
 * Reads an exhibit's inventory definition and hands its food, toys and tools to a movie as calls
 * with typed argument lists. The definition is requested from the exhibit context, and without one
 * the movie gets no calls. The full listing goes through AddItem, which drops items that cannot be
 * shown and asks the item info provider for lock details; promotions skip AddItem and fill a
 * smaller list. The argument lists are members laid out once in the constructor and refilled per
 * call, so layout and filling order must change together. The group searches are static and work
 * on definitions the caller supplies.
 */
#include "ui/InventoryItemLister.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRGUIMessage.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "ui/ToolWellServices.h"
#include "ui/UIItemInfoProvider.h"

namespace {

// Indexed by the category constants, so the order must stay food (0), toys (1), tools (2).
const char* const kCategoryLists[] = {"PlayerInventoryFood", "PlayerInventoryToys",
                                      "PlayerInventoryTools"};

// Ids, counts and flags are read in any type of their family, as the schema may load them.
StringToken ItemValue(const IKRPropertyContainer& map, const char* key, const StringToken&) {
    // The unnamed last parameter only selects this overload; the fallback is an empty token
    // whatever the caller passes.
    return story_data::ReadToken(map, StringToken(key), StringToken());
}

// The type of the fallback picks the overload: a literal true reads a flag, an int32_t reads a
// number.
int32_t ItemValue(const IKRPropertyContainer& map, const char* key, int32_t fallback) {
    return story_data::ReadInt(map, StringToken(key), fallback);
}

bool ItemValue(const IKRPropertyContainer& map, const char* key, bool fallback) {
    return story_data::ReadBool(map, StringToken(key), fallback);
}

// Names the movie looks up, written as a string or as a token.
KRString ItemValue(const IKRPropertyContainer& map, const char* key, const KRString&) {
    StringToken name;
    // A value that is no name gives an empty string, which AddItem takes as a missing icon or
    // template.
    return story_data::NameOf(map.Get(StringToken(key)), name) ? KRString(name.CStr()) : KRString();
}

// May be null, so the loops over a list test the pointer before its count.
KRPropertyVector* ListOf(const IKRPropertyContainer& definition, const char* key) {
    return story_data::VectorOf(definition.Get(StringToken(key)));
}

KRUnicodeString LocText(const IKRPropertyContainer& item, const char* key) {
    KRUnicodeString text;
    FormatLocIdText(ItemValue(item, key, StringToken()), text);
    return text;
}

KRString StringOfToken(const StringToken& token) {
    return KRString(token.CStr());
}

// Returns the first match in list order and ignores ShownInInventory. The group must not be empty:
// an item without an EntityGroupID reads as an empty token and would match it.
IKRPropertyContainer* FindInList(const IKRPropertyContainer& definition, const char* list,
                                 const StringToken& group) {
    const KRPropertyVector* items = ListOf(definition, list);
    for (int32_t i = 0; items != nullptr && i < items->Count(); ++i) {
        IKRPropertyContainer* item = story_data::MapOf(items->HolderAt(i));
        if (item != nullptr && ItemValue(*item, "EntityGroupID", StringToken()) == group) {
            return item;
        }
    }
    return nullptr;
}

} // namespace

InventoryItemLister::InventoryItemLister(UIItemInfoProvider* itemInfo, IExhibitContext* exhibit)
    : m_itemInfo(itemInfo), m_exhibit(exhibit) {
    // Entries are set by position later, so the types here follow AddItem's order: icon, title,
    // template, unlockable, locked, lock text, cap, tool id, new flag, description.
    m_foodArgs.AddString()
        .AddText()
        .AddString()
        .AddString()
        .AddBool()
        .AddText()
        .AddInt()
        .AddString()
        .AddBool()
        .AddText();
    // The food layout without its template entry, which makes nine entries instead of ten.
    m_toolArgs.AddString()
        .AddText()
        .AddString()
        .AddBool()
        .AddText()
        .AddInt()
        .AddString()
        .AddBool()
        .AddText();
    // A food or toy without template: the tool's entries, then the last entry as the food and
    // toy list holds it.
    m_untemplatedArgs.AddString()
        .AddText()
        .AddString()
        .AddBool()
        .AddText()
        .AddInt()
        .AddString()
        .AddBool()
        .AddText()
        .AddText();
    // Filled by AddPromotionItems: icon, title, description, category number, item id.
    m_itemArgs.AddString().AddText().AddText().AddInt().AddString();
}

InventoryItemLister::~InventoryItemLister() = default;

void InventoryItemLister::AddSettingInventory(GUILayout* movie) {
    static const StringToken resourceKey("InventoryResource");
    // Held for the whole method, because the lists and items below are raw pointers into the
    // definition.
    KRIntrusivePointer<IKRPropertyContainer> definition =
        m_exhibit != nullptr ? m_exhibit->RequestExhibitResource(resourceKey) : nullptr;
    if (definition == nullptr) {
        return;
    }
    // Caps fall back in two steps: an item's own InstanceCap, then the definition's default, then
    // kDefaultInstanceCap. An item without a cap in a definition without a default gets 3.
    const int32_t defaultCap =
        ItemValue(*definition, "PlayerInventoryDefaultInstanceCap", kDefaultInstanceCap);
    for (int32_t category = kFood; category <= kTools; ++category) {
        const KRPropertyVector* items = ListOf(*definition, kCategoryLists[category]);
        for (int32_t i = 0; items != nullptr && i < items->Count(); ++i) {
            if (const IKRPropertyContainer* item = story_data::MapOf(items->HolderAt(i))) {
                AddItem(movie, *item, category, defaultCap);
            }
        }
    }
}

void InventoryItemLister::AddItem(GUILayout* movie, const IKRPropertyContainer& item,
                                  int32_t category, int32_t defaultCap) {
    const KRUnicodeString title = LocText(item, "TitleLocID");
    const KRUnicodeString description = LocText(item, "PlayerInventoryItemDescription");
    const KRString icon = ItemValue(item, "PlayerInventoryItemIcon", KRString());
    // An item needs both a title and an icon to be listed. A missing ShownInInventory counts as
    // shown, so only an explicit false hides an item.
    if (title.IsEmpty() || icon.IsEmpty() || !ItemValue(item, "ShownInInventory", true)) {
        return;
    }
    const KRString templateName = ItemValue(item, "PlayerInventoryItemTemplate", KRString());
    const StringToken unlockable = ItemValue(item, "UnlockableID", StringToken());
    const KRString toolId = StringOfToken(ItemValue(item, "ToolID", StringToken()));
    const int32_t cap = ItemValue(item, "InstanceCap", defaultCap);
    // Without a provider the entries below carry the default values of UIItemInfo.
    UIItemInfo info;
    if (m_itemInfo != nullptr) {
        m_itemInfo->GetItemInfo(unlockable, info);
    }
    // The template is the third entry only when there is one: without it the later values
    // move one place forward and the last entry keeps what the previous food or toy left
    // there, as the movie reads them.
    const bool tool = category == kTools;
    const bool templated = !tool && !templateName.IsEmpty();
    GuiArgumentList& args = tool ? m_toolArgs : (templated ? m_foodArgs : m_untemplatedArgs);
    // Counting the position lets one sequence serve the three layouts. With a template the
    // unlockable lands at 3, the cap at 6 and the description at 9; without one they land at 2, 5
    // and 8.
    int32_t next = 0;
    args.SetString(next++, icon);
    args.SetText(next++, title);
    if (templated) {
        args.SetString(next++, templateName);
        // Copies the description into the tenth entry of the other layout, which an untemplated
        // item does not write itself. The next food or toy without template therefore sends this
        // text last.
        m_untemplatedArgs.SetText(9, description);
    }
    args.SetString(next++, StringOfToken(unlockable));
    args.SetBool(next++, info.locked);
    args.SetText(next++, info.text);
    args.SetInt(next++, cap);
    args.SetString(next++, toolId);
    args.SetBool(next++, info.isNew);
    // The position is not advanced, as this is the last entry written: 9 with a template, 8
    // without.
    args.SetText(next, description);
    args.InvokeOn(movie, tool ? "addTool" : (category == kFood ? "addFood" : "addToy"));
}

// Matches on UnlockRequirement alone, so items AddItem would drop for a missing title or icon, or
// as hidden, are sent here too. An empty requirement matches the items that name none.
void InventoryItemLister::AddPromotionItems(GUILayout* movie, const StringToken& requirement) {
    static const StringToken resourceKey("InventoryResource");
    KRIntrusivePointer<IKRPropertyContainer> definition =
        m_exhibit != nullptr ? m_exhibit->RequestExhibitResource(resourceKey) : nullptr;
    if (definition == nullptr) {
        return;
    }
    for (int32_t category = kFood; category <= kTools; ++category) {
        const KRPropertyVector* items = ListOf(*definition, kCategoryLists[category]);
        int32_t added = 0;
        // The limit counts matches, not items looked at: with five matches in a list the first
        // three are sent. The count restarts per category, so one call sends at most nine items.
        for (int32_t i = 0;
             items != nullptr && i < items->Count() && added < kPromotionItemsPerCategory; ++i) {
            const IKRPropertyContainer* item = story_data::MapOf(items->HolderAt(i));
            if (item == nullptr ||
                ItemValue(*item, "UnlockRequirement", StringToken()) != requirement) {
                continue;
            }
            // Tools are identified by their ToolID, food and toys by their template name; the
            // category sent along tells the movie which kind the id is.
            const KRString itemId =
                category == kTools ? StringOfToken(ItemValue(*item, "ToolID", StringToken()))
                                   : ItemValue(*item, "PlayerInventoryItemTemplate", KRString());
            // The list is shared by successive items, so its five entries are all rewritten before
            // the call.
            m_itemArgs.SetString(0, ItemValue(*item, "PlayerInventoryItemIcon", KRString()));
            m_itemArgs.SetText(1, LocText(*item, "TitleLocID"));
            m_itemArgs.SetText(2, LocText(*item, "PlayerInventoryItemDescription"));
            m_itemArgs.SetInt(3, category);
            m_itemArgs.SetString(4, itemId);
            m_itemArgs.InvokeOn(movie, "addItem");
            ++added;
        }
    }
}

IKRPropertyContainer* InventoryItemLister::FindItemByGroup(const IKRPropertyContainer& definition,
                                                           const StringToken& group) {
    // Toys are searched first, so a toy wins over a food item of the same group.
    if (IKRPropertyContainer* toy = FindInList(definition, "PlayerInventoryToys", group)) {
        return toy;
    }
    return FindInList(definition, "PlayerInventoryFood", group);
}

// The second flag's permission comes before the first's in the parameters, while GetGroupFlags
// gives the first flag first; keep this in mind when passing bare booleans. Results are added to
// the set without clearing it, so several calls can accumulate.
void InventoryItemLister::CollectGroupIds(
    const IEntityGroupFlags* groups,
    const std::vector<KRIntrusivePointer<IKRPropertyContainer>>& definitions,
    std::set<StringToken>& out, bool allowSecondFlagged, bool allowFirstFlagged, bool withHidden) {
    for (const KRIntrusivePointer<IKRPropertyContainer>& definition : definitions) {
        if (definition == nullptr) {
            continue;
        }
        for (const char* list : {"PlayerInventoryToys", "PlayerInventoryFood"}) {
            const KRPropertyVector* items = ListOf(*definition, list);
            for (int32_t i = 0; items != nullptr && i < items->Count(); ++i) {
                const IKRPropertyContainer* item = story_data::MapOf(items->HolderAt(i));
                const StringToken group = item != nullptr
                                              ? ItemValue(*item, "EntityGroupID", StringToken())
                                              : StringToken();
                // Covers both a list entry that is no map and an item without a group.
                if (group.IsEmpty()) {
                    continue;
                }
                // Both flags start false, so without a group map no group is held back by them.
                bool first = false;
                bool second = false;
                if (groups != nullptr) {
                    groups->GetGroupFlags(group, first, second);
                }
                // The three tests must all pass: a group with both flags set needs both
                // permissions. Hiding is judged per item, so a group still enters when one of its
                // items is shown and another is hidden.
                if ((!first || allowFirstFlagged) && (!second || allowSecondFlagged) &&
                    (ItemValue(*item, "ShownInInventory", true) || withHidden)) {
                    out.insert(group);
                }
            }
        }
    }
}

KRIntrusivePointer<IKRPropertyContainer>
InventoryGroupItemLookup::FindItem(const IKRPropertyContainer& inventory,
                                   const StringToken& object) {
    // The empty test keeps a favourite without a group from matching an item that has no
    // EntityGroupID.
    return KRIntrusivePointer<IKRPropertyContainer>(
        object.IsEmpty() ? nullptr : InventoryItemLister::FindItemByGroup(inventory, object));
}
