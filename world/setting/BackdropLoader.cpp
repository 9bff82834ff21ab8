/*
 * Turns a description map into a finished backdrop, or into nothing. The light rig is chosen
 * first, since the backdrop is constructed with it; then the loading message goes out and the
 * entity, camera and environment steps follow, their results judged together at the end. A failed
 * load is undone by an unloading message and by discarding the entity, and only a successful one
 * writes to the shared environment. Unloading sends the same message and resets that environment.
 */
#include "world/setting/BackdropLoader.h"

#include "app/flow/BackdropLoadingMessage.h"
#include "app/flow/SettingServices.h"
#include "app/flow/StoryDataReads.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "render/lighting/LightRig.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/ResourceHandle.h"
#include "world/setting/Backdrop.h"

#include <utility>

namespace {

const StringToken kBackdropKeyLights("Lights");
const StringToken kBackdropKeyExhibitLightRig("ExhibitLightRig");
const StringToken kBackdropKeyEntity("BackdropEntity");
const StringToken kBackdropKeyEnvironment("EnvironmentalMgr");
const StringToken kBackdropKeyAirResistance("AirResistance");

} // namespace

BackdropLoader::BackdropLoader(const BackdropLoaderServices& services) : m_services(services) {}

BackdropLoader::~BackdropLoader() = default;

std::unique_ptr<Backdrop> BackdropLoader::LoadBackdrop(IBackdropEntityFactory* entities,
                                                       const StringToken& name,
                                                       const UnicodeStringToken& fileName,
                                                       KRURefCounted* cameraExtra) {
    // Nothing is made for a file that is not there: a backdrop without its description would
    // come up half set up.
    if (m_services.resources == nullptr || fileName.IsEmpty()) {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> description =
        m_services.resources->RequestPropertyMap(fileName);
    if (description == nullptr) {
        return nullptr;
    }
    return LoadBackdropFromMap(entities, description.Get(), name, fileName, cameraExtra);
}

std::unique_ptr<Backdrop> BackdropLoader::LoadBackdropFromMap(IBackdropEntityFactory* entities,
                                                              IKRPropertyContainer* description,
                                                              const StringToken& name,
                                                              const UnicodeStringToken& fileName,
                                                              KRURefCounted* cameraExtra) {
    // The rig cannot fail the load: when none can be had, the backdrop is made with a null one.
    auto backdrop =
        std::make_unique<Backdrop>(name, fileName, m_services.owner, SelectLightRig(description));
    if (description == nullptr) {
        return backdrop;
    }
    // The caller's map may be its only reference.
    KRIntrusivePointer<IKRPropertyContainer> keep(description);
    if (m_services.messages != nullptr) {
        // The cast gives null for a description that is another kind of container; the message is
        // sent all the same.
        KRIntrusivePointer<KRMessage> loading(
            new BackdropLoadingMessage(MsgType::LoadingNewBackdropThroughPropertyMap,
                                       dynamic_cast<KRPropertyMap*>(description), name));
        m_services.messages->Send(loading.Get());
    }
    // Every step runs, so that each reports what it finds wrong.
    bool entityMade = true;
    EntityHandle entity;
    // A description without the entity map has nothing to make and counts as done. With the map, a
    // null factory leaves the handle's id at 0, which fails the load.
    if (IKRPropertyContainer* entityMap = story_data::MapAt(*description, kBackdropKeyEntity)) {
        if (entities != nullptr) {
            entity = entities->CreateEntity(*entityMap, name, *backdrop);
        }
        entityMade = entity.GetId() != 0;
    }
    // The two camera results are kept apart so that the default camera is chosen even after
    // LoadCameras failed. A null camera context makes both false, so a backdrop with a description
    // cannot load without one.
    const bool camerasLoaded = m_services.cameras != nullptr &&
                               m_services.cameras->LoadCameras(*backdrop, *description, cameraExtra,
                                                               m_services.cameraValue);
    const bool cameraChosen = m_services.cameras != nullptr &&
                              m_services.cameras->ChooseDefaultCamera(*backdrop, *description);
    // The environment is one for the whole setting: a backdrop that fails must not leave its
    // values to the one that stays active, so they are only checked here and set once the
    // backdrop stands.
    const bool environmentComplete = EnvironmentComplete(*description);
    // For example, an entity made and cameras loaded but no default camera found: the environment
    // is not touched, the unloading message goes out, the entity is discarded and the caller gets
    // null.
    if (entityMade && camerasLoaded && cameraChosen && environmentComplete) {
        // Its answer can be dropped: EnvironmentComplete has just made the same lookups on the
        // same map.
        ApplyEnvironment(*description);
        return backdrop;
    }
    // The bus has heard of the backdrop: it hears it go, and its entity goes with it.
    SendUnloading(name);
    // The failed backdrop is still alive here; it is destroyed on return, after the message and
    // the discard.
    if (entities != nullptr && entity.GetId() != 0) {
        entities->DiscardEntity(entity);
    }
    return nullptr;
}

void BackdropLoader::UnloadBackdrop(std::unique_ptr<Backdrop> backdrop) {
    if (backdrop == nullptr) {
        return;
    }
    // The name is read from the backdrop, so this has to come before the reset at the end destroys
    // it.
    SendUnloading(backdrop->GetName());
    if (m_services.environment != nullptr) {
        // Reset takes no backdrop: with EnvironmentParameterTable every value goes, whichever
        // backdrop set it.
        m_services.environment->Reset();
    }
    backdrop.reset();
}

KRIntrusivePointer<KRURefCounted>
BackdropLoader::SelectLightRig(const IKRPropertyContainer* description) {
    if (description != nullptr) {
        // An embedded "Lights" map settles the choice: if the factory is missing or makes no
        // LightRig, the result is null and neither the named nor the default file is tried.
        if (IKRPropertyContainer* lights = story_data::MapAt(*description, kBackdropKeyLights)) {
            if (m_services.rigFactory == nullptr) {
                return nullptr;
            }
            ResourceHandle created;
            ResourceFactory::CreateRef(*m_services.rigFactory, created,
                                       UnicodeStringToken(kEmbeddedLightRigName), 0);
            KRIntrusivePointer<LightRig> rig(dynamic_cast<LightRig*>(created.AsResource()));
            if (rig != nullptr) {
                rig->ReadFromPropertyMap(*lights);
            }
            // The returned pointer takes its own reference before the local one lets go, so the
            // rig survives the change of type.
            return KRIntrusivePointer<KRURefCounted>(rig.Get());
        }
    }
    const UnicodeStringToken named =
        description != nullptr ? story_data::ReadPath(*description, kBackdropKeyExhibitLightRig)
                               : UnicodeStringToken();
    KRIntrusivePointer<KRURefCounted> rig;
    if (!named.IsEmpty()) {
        rig = CopyRigFile(named);
    }
    // Reached when no rig is named, and also when the named file cannot be had or holds something
    // other than a light rig.
    if (rig == nullptr) {
        rig = CopyRigFile(UnicodeStringToken(kDefaultLightRig));
    }
    return rig;
}

bool BackdropLoader::EnvironmentComplete(const IKRPropertyContainer& description) {
    const IKRPropertyContainer* environment =
        story_data::MapAt(description, kBackdropKeyEnvironment);
    // The lookup answers with a pointer, so a resistance of 0.0 counts as present and only a null
    // result makes the map incomplete. No environment map at all is complete, as there is nothing
    // to set.
    return environment == nullptr ||
           environment->GetValueOrDefault<float>(kBackdropKeyAirResistance, nullptr) != nullptr;
}

bool BackdropLoader::ApplyEnvironment(const IKRPropertyContainer& description) {
    const IKRPropertyContainer* environment =
        story_data::MapAt(description, kBackdropKeyEnvironment);
    if (environment == nullptr) {
        return true;
    }
    const float* airResistance =
        environment->GetValueOrDefault<float>(kBackdropKeyAirResistance, nullptr);
    if (airResistance == nullptr) {
        return false;
    }
    // Without an environment manager the value is dropped and the answer is still true.
    if (m_services.environment != nullptr) {
        m_services.environment->SetParameter(kEnvironmentParameterAirResistance, airResistance);
    }
    return true;
}

KRIntrusivePointer<KRURefCounted> BackdropLoader::CopyRigFile(const UnicodeStringToken& fileName) {
    if (m_services.resources == nullptr) {
        return nullptr;
    }
    // The file's rig stays shared in the cache; every backdrop lights with its own copy.
    KRIntrusivePointer<KRURefCounted> resource =
        m_services.resources->RequestResource(fileName, kLightRigResourceType);
    // Casting null gives null, so the one check below covers both a file that was not found and a
    // resource of another type.
    const auto* rig = dynamic_cast<const LightRig*>(resource.Get());
    if (rig == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<LightRig> copy = LightRigFactory::CreateCopy(*rig);
    return KRIntrusivePointer<KRURefCounted>(copy.Get());
}

void BackdropLoader::SendUnloading(const StringToken& name) {
    if (m_services.messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRMessage> unloading(
        new StringTokenMessage(MsgType::UnloadingBackdrop, name));
    m_services.messages->Send(unloading.Get());
}
