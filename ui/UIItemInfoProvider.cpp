/*
 * Looks up unlock entries and turns them into what lists show: lock state, price, new mark and the
 * unlocking task's title. A title is sought only for entries without a cost, going from the
 * entry's requirement through the task lookup to a text reference. Beside this stand helpers that
 * build a thumbnail's address, order property maps by GUID and test a map's unlock state.
 */
#include "ui/UIItemInfoProvider.h"

#include "messages/KRGUIMessage.h"
#include "properties/IKRPropertyContainer.h"
#include "ui/ScreenProgressServices.h"
#include "world/setting/InstanceDataStore.h"

#include <cstdio>
#include <string>

UIItemInfoProvider::UIItemInfoProvider(IUnlockState* unlocks, ITaskTitleLookup* tasks)
    : m_unlocks(unlocks), m_tasks(tasks) {}

bool UIItemInfoProvider::RequirementTitle(const StringToken& requirement,
                                          KRUnicodeString& out) const {
    StringToken title;
    if (m_tasks == nullptr || requirement.IsEmpty() ||
        !m_tasks->FindTaskTitle(requirement, title)) {
        return false;
    }
    FormatLocIdText(title, out);
    return true;
}

void UIItemInfoProvider::GetItemInfo(const StringToken& id, UIItemInfo& out) const {
    const UnlockView entry = m_unlocks != nullptr ? m_unlocks->FindUnlock(id) : UnlockView();
    out.locked = !entry.unlocked;
    out.price = entry.cost;
    if (entry.cost != 0) {
        out.isNew = false;
        return;
    }
    RequirementTitle(entry.requirement, out.text);
    out.isNew = m_unlocks != nullptr && m_unlocks->IsNew(id);
}

bool UIItemInfoProvider::AllLocked(const std::vector<StringToken>& ids,
                                   KRUnicodeString* text) const {
    if (ids.empty()) {
        return false;
    }
    bool allLocked = true;
    bool anyPrice = false;
    // Points into entries, which is filled before the loop that takes addresses and is not changed
    // afterwards, so the pointer stays valid.
    const UnlockView* lastFree = nullptr;
    std::vector<UnlockView> entries;
    entries.reserve(ids.size());
    for (const StringToken& id : ids) {
        entries.push_back(m_unlocks != nullptr ? m_unlocks->FindUnlock(id) : UnlockView());
    }
    for (const UnlockView& entry : entries) {
        allLocked = allLocked && !entry.unlocked;
        anyPrice = anyPrice || entry.cost != 0;
        if (entry.cost == 0 && !entry.unlocked) {
            lastFree = &entry;
        }
    }
    // Two locked entries with costs 0 and 0 give the second one's title; with 0 and 50 the one
    // price is enough to leave text alone.
    if (text != nullptr && allLocked && !anyPrice && lastFree != nullptr) {
        RequirementTitle(lastFree->requirement, *text);
    }
    return allLocked;
}

std::string ThumbnailImageUrl::AddressOf(uint32_t id) {
    // The prefix takes 16 characters, a 32-bit id at most 10 digits and the terminator one, so 27
    // bytes are the most that is needed.
    char url[48];
    std::snprintf(url, sizeof(url), "img://thumbnail/%u", id);
    return url;
}

bool ThumbnailImageUrl::Format(IInstanceThumbnails* thumbnails, uint32_t id, KRUnicodeString& out) {
    if (thumbnails == nullptr || !thumbnails->HasThumbnail(id)) {
        return false;
    }
    const std::string narrow = AddressOf(id);
    const std::u16string wide(narrow.begin(), narrow.end());
    out = KRUnicodeString(wide.c_str());
    return true;
}

bool GuidOrder::operator()(const IKRPropertyContainer* a, const IKRPropertyContainer* b) const {
    static const StringToken guidKey("GUID");
    const uint32_t zero = 0;
    // A null map counts as GUID 0, like one without the key, so the two compare as equal.
    const uint32_t left = a != nullptr ? *a->GetValueOrDefault<uint32_t>(guidKey, &zero) : 0u;
    const uint32_t right = b != nullptr ? *b->GetValueOrDefault<uint32_t>(guidKey, &zero) : 0u;
    return left < right;
}

bool UnlockedTest::operator()(const IKRPropertyContainer& map) const {
    static const StringToken idKey("UnlockableID");
    const StringToken* id = map.GetValueOrDefault<StringToken>(idKey, nullptr);
    const StringToken empty;
    // Without an unlock state each map passes; a map without the id is looked up under the empty
    // token.
    return m_unlocks == nullptr || m_unlocks->FindUnlock(id != nullptr ? *id : empty).unlocked;
}
