#pragma once

#include "app/flow/SettingServices.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "world/setting/InstanceAppearanceSteps.h"

#include <memory>
#include <vector>

class EntityInstancePreparerFactory;
class IKRPropertyContainer;
class ISavedEntityProvider;
class ISettingLoadCallback;
class ISettingResources;
class KRMessage;
class KRMessageManager;
class KRPropertyVector;

// Before a setting's packages load: adds the "preloading" packages its entity instances name,
// and once they are in passes every entity instance through the appearance steps (textures,
// then model), removes those packages again and lets the load go on.
class EntityInstancePreparer final : public KRUListener, public IEntityInstancePreparer {
public:
    // What the steps are built over; none is owned and all outlive the preparer.
    struct Services {
        ISettingResources* resources = nullptr;
        IAnimalEditorServices* editor = nullptr;
        IMeshAttachmentBuilder* attachments = nullptr;
        IAppearanceRegistry* registry = nullptr;
        // Gives families' preload packages; null: instances count only their own.
        EntityInstancePreparerFactory* familyMaker = nullptr;
    };

    EntityInstancePreparer(KRMessageManager* messages, const Services& services);
    ~EntityInstancePreparer() override;
    EntityInstancePreparer(const EntityInstancePreparer&) = delete;
    EntityInstancePreparer& operator=(const EntityInstancePreparer&) = delete;

    // False when there is nothing to preload: the continuation has then run already and the
    // steps do not run. True once the preload packages are asked for.
    bool BeginPreparation(ISettingLoadCallback* continuation, KRPropertyVector* instances,
                          EntityInstancePreparerFactory* familyMaker,
                          ISavedEntityProvider* dataSource);
    // Forgets what was prepared for the setting being left.
    void ClearAppearance();

    // IEntityInstancePreparer.
    void Start(ISettingLoadCallback* callback, const KRPropertyVector* saved,
               ISavedEntityProvider* provider) override;
    void Reset() override { ClearAppearance(); }

    void OnMessage(KRMessage* message) override;

    const std::vector<UnicodeStringToken>& GetPreloadNames() const { return m_preloadNames; }
    bool IsRunning() const { return m_continuation != nullptr || m_instances != nullptr; }

private:
    void OnPreloadComplete();
    // Clears the run's continuation and data source and calls the continuation.
    void FinishRun();

    Services m_services;
    ISettingLoadCallback* m_continuation = nullptr;
    KRIntrusivePointer<KRPropertyVector> m_instances;
    ISavedEntityProvider* m_dataSource = nullptr;
    std::vector<UnicodeStringToken> m_preloadNames;
    std::vector<std::unique_ptr<IInstancePreparationStep>> m_steps;
};
