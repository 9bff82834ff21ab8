#pragma once

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <string>
#include <vector>

class IInstanceThumbnails;
class IKRPropertyContainer;
class ITaskTitleLookup;
class IUnlockState;

// What a list shows of an unlockable item.
struct UIItemInfo {
    KRUnicodeString text;
    bool locked = false;
    bool isNew = false;
    uint32_t price = 0;
};

// Answers for any unlockable id whether it is locked, new and priced, and for one without a
// price the title of the task that unlocks it.
class UIItemInfoProvider {
public:
    // Neither is owned; both outlive the provider (either may be null).
    UIItemInfoProvider(IUnlockState* unlocks, ITaskTitleLookup* tasks);

    // A priced entry keeps the text it was given and is never new.
    void GetItemInfo(const StringToken& id, UIItemInfo& out) const;
    // False for an empty list; true when every entry is locked. When every entry is also
    // without a price, text gets the unlocking task's title of the last of them.
    bool AllLocked(const std::vector<StringToken>& ids, KRUnicodeString* text = nullptr) const;

private:
    // The requirement's task title as a text reference; false, out untouched, without one.
    bool RequirementTitle(const StringToken& requirement, KRUnicodeString& out) const;

    IUnlockState* m_unlocks;
    ITaskTitleLookup* m_tasks;
};

// "img://thumbnail/<id>" for an id the thumbnails hold.
struct ThumbnailImageUrl {
    static bool Format(IInstanceThumbnails* thumbnails, uint32_t id, KRUnicodeString& out);
    // The address of id, whether the thumbnails hold it or not.
    static std::string AddressOf(uint32_t id);
};

// Orders property maps by their "GUID" (0 when absent), smallest first.
struct GuidOrder {
    bool operator()(const IKRPropertyContainer* a, const IKRPropertyContainer* b) const;
};

// True for a map whose "UnlockableID" is unlocked.
class UnlockedTest {
public:
    explicit UnlockedTest(const IUnlockState* unlocks) : m_unlocks(unlocks) {}
    bool operator()(const IKRPropertyContainer& map) const;

private:
    const IUnlockState* m_unlocks;
};
