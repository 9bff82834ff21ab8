/*
 * Gathers the package names of a setting, asks for the packages by message and lets the setting
 * change go on when the loaded notice arrives. Collect fills m_names, AddAll sends one request for
 * each name and then asks for a notice about the last, and OnMessage passes that notice to the
 * load callback. Collect adds to what is there, so RemoveAll has to run between two settings or
 * the names of the old one are asked for again.
 */
#include "app/boot/SettingBundleSet.h"

#include "app/flow/SettingInterfaces.h"
#include "app/flow/StoryDataReads.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ResourceBundleMessages.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"

#include <algorithm>

using namespace story_data;

SettingBundleSet::SettingBundleSet(KRMessageManager* messages, ISettingResources* resources)
    : KRUListener(messages), m_resources(resources) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::SettingBundleLoaded, this);
    }
}

SettingBundleSet::~SettingBundleSet() = default;

void SettingBundleSet::RemoveAll() {
    ResourceBundleRequests requests(GetManager());
    for (const UnicodeStringToken& name : m_names) {
        requests.RemoveBundle(name);
    }
    m_names.clear();
}

// Names keep the order of their first appearance: a list of A, B, A on an empty set gives A, B.
// Entries that hold no path or an empty one are skipped.
void SettingBundleSet::CollectList(const KRPropertyVector* list) {
    if (list == nullptr) {
        return;
    }
    for (auto it = list->Begin(); it != list->End(); ++it) {
        UnicodeStringToken name;
        if (!PathOf(it->holder, name) || name.IsEmpty()) {
            continue;
        }
        if (std::find(m_names.begin(), m_names.end(), name) == m_names.end()) {
            m_names.push_back(name);
        }
    }
}

void SettingBundleSet::Collect(const IKRPropertyContainer& setting, const KRPropertyVector* saved) {
    static const StringToken listKey("PackfileList");
    static const StringToken groupsKey("PackfileListGroups");
    static const StringToken categoryKey("SettingCategory");
    CollectList(VectorAt(setting, listKey));
    if (saved == nullptr) {
        return;
    }
    const StringToken category = ReadToken(setting, categoryKey, StringToken());
    for (auto it = saved->Begin(); it != saved->End(); ++it) {
        IKRPropertyContainer* instance = MapOf(it->holder);
        if (instance == nullptr) {
            continue;
        }
        // An instance with groups takes the list of the setting's category; the groups of an
        // animal family come with the family catalog.
        if (IKRPropertyContainer* groups = MapAt(*instance, groupsKey)) {
            // An instance with groups but no group for this category adds nothing; its plain list
            // is not consulted.
            IKRPropertyContainer* group = category.IsEmpty() ? nullptr : MapAt(*groups, category);
            if (group != nullptr) {
                CollectList(VectorAt(*group, listKey));
            }
        } else {
            CollectList(VectorAt(*instance, listKey));
        }
    }
}

// False means that nothing was requested, so the caller has no notice to wait for.
bool SettingBundleSet::AddAll() {
    if (m_names.empty() || GetManager() == nullptr) {
        return false;
    }
    for (size_t i = 0; i < m_names.size(); ++i) {
        UnicodeStringTokenMessage add(MsgType::AddResourceBundle, m_names[i]);
        GetManager()->Send(&add);
        // With three names the purge runs after the first and the second request, not after the
        // last.
        if (i + 1 < m_names.size() && m_resources != nullptr) {
            m_resources->PurgeExpired();
        }
    }
    ResourceBundleRequests(GetManager())
        .RequestLoadedNotice(m_names.back(), StringToken("SettingBundleLoaded"));
    return true;
}

void SettingBundleSet::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::SettingBundleLoaded &&
        m_callback != nullptr) {
        m_callback->Continue();
    }
}
