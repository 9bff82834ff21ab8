/*
 * Mounts the packages that entity instances need, passes the instances through the appearance
 * steps and then hands control back to the load. A run starts in BeginPreparation, which gathers
 * package names and asks for them, and then waits until the load message reaches OnMessage.
 * OnPreloadComplete walks the instances, removes the packages and ends the run through FinishRun.
 * The continuation, the instance list and the package names are the state of one run, and
 * OnMessage uses them to tell whether a run is waiting. The steps leave their results in the
 * appearance registry, which ClearAppearance empties.
 */
#include "world/setting/EntityInstancePreparer.h"

#include "app/flow/SettingInterfaces.h"
#include "app/flow/StoryDataReads.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ResourceBundleMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "world/setting/EntityInstancePreparerFactory.h"
#include "world/setting/SettingBundleList.h"

namespace {

const StringToken& PreloadListKey() {
    static const StringToken key("PreloadingPackfileList");
    return key;
}

const StringToken& PreloadFamilyKey() {
    static const StringToken key("AnimalFamily");
    return key;
}

} // namespace

EntityInstancePreparer::EntityInstancePreparer(KRMessageManager* messages, const Services& services)
    : KRUListener(messages), m_services(services) {
    m_steps.push_back(std::make_unique<InstanceTextureStep>(services.editor, services.registry));
    m_steps.push_back(std::make_unique<InstanceModelStep>(services.resources, services.editor,
                                                          services.attachments, services.registry));
    if (messages != nullptr) {
        messages->Subscribe(MsgType::EntityInstancePreparerLoad, this);
    }
}

EntityInstancePreparer::~EntityInstancePreparer() {
    m_steps.clear();
    m_instances.Reset();
}

// The fields are cleared before the call because a continuation that begins a new run sets them
// again, and clearing them afterwards would erase that run.
void EntityInstancePreparer::FinishRun() {
    ISettingLoadCallback* continuation = m_continuation;
    m_continuation = nullptr;
    m_dataSource = nullptr;
    // The continuation may start the next run at once.
    if (continuation != nullptr) {
        continuation->Continue();
    }
}

bool EntityInstancePreparer::BeginPreparation(ISettingLoadCallback* continuation,
                                              KRPropertyVector* instances,
                                              EntityInstancePreparerFactory* familyMaker,
                                              ISavedEntityProvider* dataSource) {
    m_continuation = continuation;
    m_dataSource = dataSource;
    m_preloadNames.clear();
    // A null list gives no turns, so it ends like a list without packages. An instance's own
    // preload list takes precedence: the family is looked up only for an instance without one.
    for (int32_t i = 0; instances != nullptr && i < instances->Count(); ++i) {
        const IKRPropertyContainer* instance = story_data::MapOf(instances->HolderAt(i));
        if (instance == nullptr) {
            continue;
        }
        if (const KRPropertyVector* own = story_data::VectorAt(*instance, PreloadListKey())) {
            AppendPackageNames(own, m_preloadNames);
            continue;
        }
        const StringToken* family = story_data::TokenAt(*instance, PreloadFamilyKey());
        if (family != nullptr && !family->IsEmpty() && familyMaker != nullptr) {
            KRIntrusivePointer<IKRPropertyContainer> familyMap =
                familyMaker->MakeFamilyInstance(*family);
            if (familyMap != nullptr) {
                AppendPackageNames(story_data::VectorAt(*familyMap, PreloadListKey()),
                                   m_preloadNames);
            }
        }
    }
    // Without names or a manager there is no load message to wait for, so the run ends here.
    if (m_preloadNames.empty() || GetManager() == nullptr) {
        m_preloadNames.clear();
        FinishRun();
        return false;
    }
    // Unlike the setting's packages, the preloads go out back to back.
    MountPackages(GetManager(), m_preloadNames, StringToken("EntityInstancePreparerLoad"), nullptr);
    // Held until the load message arrives. It cannot be null here, since a null list would have
    // left no names.
    m_instances.AssignFrom(instances);
    return true;
}

// The list comes in as const, but the steps receive its instances as writable maps, so the
// constness is dropped here.
void EntityInstancePreparer::Start(ISettingLoadCallback* callback, const KRPropertyVector* saved,
                                   ISavedEntityProvider* provider) {
    BeginPreparation(callback, const_cast<KRPropertyVector*>(saved), m_services.familyMaker,
                     provider);
}

void EntityInstancePreparer::OnPreloadComplete() {
    if (m_instances != nullptr) {
        if (m_dataSource != nullptr) {
            // The data source may supply a fresh list in place of the one held since
            // BeginPreparation. This pointer starts null, so a source that sets nothing leaves no
            // instance to walk.
            KRIntrusivePointer<KRPropertyVector> current;
            m_dataSource->PrepareSavedEntities(current);
            m_instances = current;
        }
        // The list is held for the walk: a step may let the store change it.
        KRIntrusivePointer<KRPropertyVector> list = std::move(m_instances);
        for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
            if (IKRPropertyContainer* instance = story_data::MapOf(list->HolderAt(i))) {
                for (const auto& step : m_steps) {
                    step->Visit(*instance);
                }
            }
        }
    }
    // Removal waits until the steps have run, since they request models and morph data while the
    // packages are mounted. The names are emptied before FinishRun, because the continuation may
    // begin a run that fills them again.
    ResourceBundleRequests requests(GetManager());
    for (const UnicodeStringToken& name : m_preloadNames) {
        requests.RemoveBundle(name);
    }
    m_preloadNames.clear();
    FinishRun();
}

void EntityInstancePreparer::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::EntityInstancePreparerLoad) {
        return;
    }
    // A notice with no run waiting for it (none begun, or one that ended) is dropped.
    if (m_continuation == nullptr && m_instances == nullptr && m_preloadNames.empty()) {
        return;
    }
    OnPreloadComplete();
}

void EntityInstancePreparer::ClearAppearance() {
    if (m_services.registry != nullptr) {
        m_services.registry->Clear();
    }
}
