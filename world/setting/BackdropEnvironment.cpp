/*
 * Wires a backdrop loader and a backdrop set together from one bundle of services and loads a
 * setting's backdrop through them. LoadBackdrop gives the set a file, asks it for the backdrop
 * and, when there is one, marks it used and active. The light rig is then read from whichever
 * backdrop is active. The set holds pointers to this object's loader and entity factory, so both
 * must outlive it.
 */
#include "world/setting/BackdropEnvironment.h"

#include "world/EntityManager.h"
#include "world/EntityWorldServices.h"
#include "world/setting/Backdrop.h"

#include <string>

namespace {

// File names are told as their ASCII; anything else shows as '?'.
std::string LoggedFileName(const UnicodeStringToken& fileName) {
    std::string out;
    for (const char16_t* c = fileName.CStr(); c != nullptr && *c != 0; ++c) {
        // Counted per UTF-16 unit, so a character stored as a surrogate pair shows as two '?'.
        out.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    }
    return out;
}

} // namespace

void EnvironmentParameterTable::SetParameter(int32_t id, const float* value) {
    // A null value leaves an earlier setting of the same id in place; it does not clear it.
    if (value != nullptr) {
        m_values[id] = *value;
    }
}

bool EnvironmentParameterTable::GetParameter(int32_t id, float& value) const {
    auto found = m_values.find(id);
    // The caller's variable is left untouched when the id is not set, so a default put there
    // beforehand survives.
    if (found == m_values.end()) {
        return false;
    }
    value = found->second;
    return true;
}

EntityHandle ManagerBackdropEntities::CreateEntity(IKRPropertyContainer& description,
                                                   const StringToken& name,
                                                   Backdrop& /*backdrop*/) {
    EntityHandle handle;
    // Without a manager the handle stays as constructed, and the loader takes an id of 0 as a
    // failed entity step.
    if (m_entities != nullptr) {
        m_entities->CreateEntity(handle, description, &name, nullptr);
    }
    return handle;
}

void ManagerBackdropEntities::DiscardEntity(const EntityHandle& entity) {
    // The handle may no longer resolve; then there is nothing to bury.
    if (m_entities != nullptr && entity.Get() != nullptr) {
        m_entities->PutInGraveyard(entity.Get());
    }
}

BackdropLoaderServices BackdropEnvironment::LoaderServices(const Services& services,
                                                           IEnvironmentManager* environment) {
    BackdropLoaderServices loader;
    loader.cameras = services.cameras;
    loader.messages = services.messages;
    loader.resources = services.resources;
    loader.owner = services.owner;
    loader.cameraValue = services.cameraValue;
    loader.environment = environment;
    loader.rigFactory = services.rigFactory;
    return loader;
}

BackdropSetServices BackdropEnvironment::SetServices(const Services& services) {
    BackdropSetServices set;
    set.messages = services.messages;
    set.resources = services.resources;
    set.loader = &m_loader;
    set.physicsScene = services.physicsScene;
    set.entities = services.entities;
    set.entityFactory = &m_entities;
    set.value = services.owner;
    return set;
}

// Members are built in declaration order, not in the order of this list: the parameter table
// stands before the loader takes its address, and the loader and entity factory stand before the
// set takes theirs.
BackdropEnvironment::BackdropEnvironment(const Services& services)
    : m_entities(services.entities),
      m_loader(LoaderServices(services, services.environment != nullptr ? services.environment
                                                                        : &m_parameters)),
      m_log(services.log), m_backdrops(SetServices(services)) {}

BackdropEnvironment::~BackdropEnvironment() = default;

void BackdropEnvironment::LoadBackdrop(const StringToken& settingId,
                                       const UnicodeStringToken& path) {
    m_backdrops.SetFile(settingId, path);
    // Asked once: a backdrop that fails would otherwise be loaded, announced and taken back
    // again by each of the two steps below.
    bool active = false;
    if (m_backdrops.GetBackdrop(settingId) != nullptr) {
        m_backdrops.MarkUsed(settingId);
        active = m_backdrops.SetActive(settingId);
    }
    // Setting "Pier" with file "Sets/Pier" gives "backdrop loaded Pier Sets/Pier". An empty path
    // is still passed to the set above but gives no line.
    if (m_log != nullptr && !path.IsEmpty()) {
        const char* name = settingId.CStr();
        const std::string line = std::string(active ? "backdrop loaded " : "backdrop not loaded ")
                                     .append(name != nullptr ? name : "")
                                     .append(" ")
                                     .append(LoggedFileName(path));
        m_log->Line(line.c_str());
    }
}

KRURefCounted* BackdropEnvironment::GetLightRig() {
    Backdrop* active = m_backdrops.GetActive();
    return active != nullptr ? active->GetLightRig() : nullptr;
}
