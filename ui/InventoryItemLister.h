#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "ui/GuiArgumentList.h"
#include "ui/ScreenProgressServices.h"

#include <cstdint>
#include <set>
#include <vector>

class GUILayout;
class IEntityGroupFlags;
class IExhibitContext;
class IKRPropertyContainer;
class UIItemInfoProvider;

// Lists the food, toys and tools an exhibit's inventory definition offers into a movie, and
// finds its items by entity group.
class InventoryItemLister {
public:
    static constexpr int32_t kFood = 0;
    static constexpr int32_t kToys = 1;
    static constexpr int32_t kTools = 2;
    static constexpr int32_t kDefaultInstanceCap = 3;
    static constexpr int32_t kPromotionItemsPerCategory = 3;

    // Neither is owned; both outlive the lister (either may be null).
    InventoryItemLister(UIItemInfoProvider* itemInfo, IExhibitContext* exhibit);
    ~InventoryItemLister();
    InventoryItemLister(const InventoryItemLister&) = delete;
    InventoryItemLister& operator=(const InventoryItemLister&) = delete;

    // One "addFood", "addToy" or "addTool" per shown item of the current exhibit.
    void AddSettingInventory(GUILayout* movie);
    // One "addItem" per item whose unlock requirement is the given one, at most three per
    // category.
    void AddPromotionItems(GUILayout* movie, const StringToken& requirement);

    // The first toy, else the first food item, of the group; null when none.
    static IKRPropertyContainer* FindItemByGroup(const IKRPropertyContainer& definition,
                                                 const StringToken& group);
    // Adds the groups of the toys and food of every definition: a group the map gives its
    // second flag passes only with allowSecondFlagged, one with its first flag only with
    // allowFirstFlagged, and a hidden item only with withHidden. With the entity groups' adult
    // and baby exclusions as the flags, the first boolean asks for an adult's groups and the
    // second for a baby's.
    static void
    CollectGroupIds(const IEntityGroupFlags* groups,
                    const std::vector<KRIntrusivePointer<IKRPropertyContainer>>& definitions,
                    std::set<StringToken>& out, bool allowSecondFlagged, bool allowFirstFlagged,
                    bool withHidden);

private:
    void AddItem(GUILayout* movie, const IKRPropertyContainer& item, int32_t category,
                 int32_t defaultCap);

    UIItemInfoProvider* m_itemInfo;
    IExhibitContext* m_exhibit;
    GuiArgumentList m_foodArgs;
    GuiArgumentList m_toolArgs;
    GuiArgumentList m_untemplatedArgs;
    GuiArgumentList m_itemArgs;
};

// Finds a favourite's item in an inventory file by the entity group it names.
class InventoryGroupItemLookup final : public IInventoryItemLookup {
public:
    KRIntrusivePointer<IKRPropertyContainer> FindItem(const IKRPropertyContainer& inventory,
                                                      const StringToken& object) override;
};
