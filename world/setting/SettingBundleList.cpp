/*
 * Gathers the resource packages a setting and its stored instances name, requests them, and
 * resumes the load once they are in. Collect fills the name list, MountBundles sends the requests,
 * and the notice asked for with the last package comes back through OnMessage, which calls the
 * load callback. The same list later tells UnmountBundles what to remove, so it must stay
 * unchanged between mounting and unmounting. The callback has to be set before the notice arrives,
 * or the notice resumes nothing.
 */
#include "world/setting/SettingBundleList.h"

#include "app/flow/SettingInterfaces.h"
#include "app/flow/StoryDataReads.h"
#include "core/memory/IMemoryReportSink.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ResourceBundleMessages.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "world/setting/EntityInstancePreparerFactory.h"

#include <algorithm>
#include <cstdio>

namespace {

struct BundleKeys {
    StringToken list{"PackfileList"};
    StringToken groups{"PackfileListGroups"};
    StringToken category{"SettingCategory"};
    StringToken family{"AnimalFamily"};
};

// The key tokens are built once, on first use, and shared by every later lookup.
const BundleKeys& BundleKeySet() {
    static const BundleKeys keys;
    return keys;
}

} // namespace

void AppendPackageNames(const KRPropertyVector* list, std::vector<UnicodeStringToken>& names) {
    if (list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        UnicodeStringToken name;
        if (!story_data::PathOf(list->HolderAt(i), name) || name.IsEmpty()) {
            continue;
        }
        // A linear search instead of a set keeps the order first met: the list A, B, A appended to
        // names holding B gives B, A.
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
}

void MountPackages(KRMessageManager* messages, const std::vector<UnicodeStringToken>& names,
                   const StringToken& notice, ISettingResources* queue) {
    if (messages == nullptr || names.empty()) {
        return;
    }
    // The empty check above keeps this subtraction from wrapping around.
    const size_t last = names.size() - 1;
    // With names A, B and C, A and B are sent here, each followed by one queue step, and C goes
    // out below with the notice. A single name skips the loop.
    for (size_t i = 0; i < last; ++i) {
        UnicodeStringTokenMessage add(MsgType::AddResourceBundle, names[i]);
        messages->Send(&add);
        // Its result is not needed: the block on the last package waits for all.
        if (queue != nullptr) {
            (void)queue->RunLoadStep();
        }
    }
    ResourceBundleRequests(messages).AddBundle(names[last], notice);
}

SettingBundleList::SettingBundleList(KRMessageManager* messages,
                                     EntityInstancePreparerFactory* familyMaker,
                                     ISettingResources* resources, IMemoryReportSink* log)
    : KRUListener(messages), m_familyMaker(familyMaker), m_resources(resources), m_log(log) {
    // Without a manager there is no subscription, and MountBundles sends nothing.
    if (messages != nullptr) {
        messages->Subscribe(MsgType::SettingBundleLoaded, this);
    }
}

// The names go without "RemoveResourceBundle": the resource system is torn down with the game.
SettingBundleList::~SettingBundleList() = default;

void SettingBundleList::CollectSettingBundles(const IKRPropertyContainer& setting) {
    // A setting without its own list adds nothing.
    AppendPackageNames(story_data::VectorAt(setting, BundleKeySet().list), m_names);
}

const KRPropertyVector*
SettingBundleList::InstancePackageList(const IKRPropertyContainer& instance,
                                       const StringToken& category,
                                       KRIntrusivePointer<IKRPropertyContainer>& family) {
    const BundleKeys& keys = BundleKeySet();
    const IKRPropertyContainer* groups = story_data::MapAt(instance, keys.groups);
    // The instance's own groups come first; a family instance is made only when it has none and
    // names a family.
    if (groups == nullptr && m_familyMaker != nullptr) {
        const StringToken* familyName = story_data::TokenAt(instance, keys.family);
        if (familyName != nullptr && !familyName->IsEmpty()) {
            // The groups, and the list returned from them, are read out of this new map, so the
            // reference goes to the caller instead of ending with this method.
            family = m_familyMaker->MakeFamilyInstance(*familyName);
            groups = family != nullptr ? story_data::MapAt(*family, keys.groups) : nullptr;
        }
    }
    // Also reached when the family could not be made or has no groups: the instance's own list
    // then counts.
    if (groups == nullptr) {
        return story_data::VectorAt(instance, keys.list);
    }
    // With groups only the category's list counts, never the instance's own.
    const IKRPropertyContainer* group =
        category.IsEmpty() ? nullptr : story_data::MapAt(*groups, category);
    // Null, when the category is empty or has no group, makes AppendPackageNames add nothing for
    // this instance.
    return group != nullptr ? story_data::VectorAt(*group, keys.list) : nullptr;
}

void SettingBundleList::CollectInstanceBundles(const IKRPropertyContainer& setting,
                                               const KRPropertyVector* instances) {
    if (instances == nullptr) {
        return;
    }
    // Read once from the setting, since the same category selects the group for every instance.
    const StringToken category =
        story_data::ReadToken(setting, BundleKeySet().category, StringToken());
    for (int32_t i = 0; i < instances->Count(); ++i) {
        const IKRPropertyContainer* instance = story_data::MapOf(instances->HolderAt(i));
        if (instance == nullptr) {
            continue;
        }
        // Declared outside the call below so that a family map lives until its list has been
        // appended; the next instance starts with an empty reference.
        KRIntrusivePointer<IKRPropertyContainer> family;
        AppendPackageNames(InstancePackageList(*instance, category, family), m_names);
    }
}

void SettingBundleList::Collect(const IKRPropertyContainer& setting,
                                const KRPropertyVector* saved) {
    // The setting's own packages go first, so one that an instance names too keeps its earlier
    // place. Names already held stay: Collect adds to the list and does not reset it.
    CollectSettingBundles(setting);
    CollectInstanceBundles(setting, saved);
}

bool SettingBundleList::MountBundles() {
    // False tells the caller that no request went out, so no notice will follow from this call.
    if (m_names.empty() || GetManager() == nullptr) {
        return false;
    }
    if (m_log != nullptr) {
        char line[64];
        std::snprintf(line, sizeof(line), "setting packages asked: %zu", m_names.size());
        m_log->Write(line);
        m_log->EndLine();
    }
    // The notice named here must match the message type the constructor subscribes to and
    // OnMessage accepts, or the load is never continued.
    MountPackages(GetManager(), m_names, StringToken("SettingBundleLoaded"), m_resources);
    return true;
}

void SettingBundleList::UnmountBundles() {
    ResourceBundleRequests requests(GetManager());
    for (const UnicodeStringToken& name : m_names) {
        requests.RemoveBundle(name);
    }
    // Emptied so that a second call removes nothing and the next setting collects into a fresh
    // list.
    m_names.clear();
}

void SettingBundleList::OnMessage(KRMessage* message) {
    // A notice with no load waiting for it (none asked, or the manager let go) is dropped.
    if (message == nullptr || message->GetTypeId() != MsgType::SettingBundleLoaded) {
        return;
    }
    if (m_log != nullptr && !m_names.empty()) {
        char line[64];
        std::snprintf(line, sizeof(line), "setting packages mounted: %zu", m_names.size());
        m_log->Write(line);
        m_log->EndLine();
    }
    // The callback stays set after the call, so a later notice reaches it too until
    // SetLoadCallback replaces it.
    if (m_continuation != nullptr) {
        m_continuation->Continue();
    }
}
