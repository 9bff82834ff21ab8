/*
 * Keeps the backdrops of a setting, loads one when a name first leads to its file, and switches
 * which one is active. A table sorted by name turns the name into a file, and the file, not the
 * name, decides whether a loaded backdrop is reused. Activating and marking as used both go
 * through that lookup, so either may cause a load. The active pointer and the used list point into
 * the owned backdrops, so teardown drops them before the backdrops go back to the loader.
 */
#include "world/BackdropSet.h"

#include "app/flow/SettingServices.h"
#include "app/flow/SettingWorld.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "world/setting/Backdrop.h"
#include "world/setting/BackdropLoader.h"

#include <algorithm>

namespace {

using BackdropFile = std::pair<StringToken, UnicodeStringToken>;

bool FileNameBefore(const BackdropFile& file, const StringToken& name) {
    return file.first < name;
}

} // namespace

BackdropSet::BackdropSet(const BackdropSetServices& services)
    : m_services(services), m_reference(services.reference) {}

BackdropSet::~BackdropSet() {
    Reset();
}

void BackdropSet::SetFile(const StringToken& name, const UnicodeStringToken& fileName) {
    auto it = std::lower_bound(m_files.begin(), m_files.end(), name, FileNameBefore);
    if (it != m_files.end() && it->first == name) {
        it->second = fileName;
        return;
    }
    // Inserting at the lower bound keeps the table sorted, which both binary searches rely on.
    m_files.insert(it, BackdropFile(name, fileName));
}

Backdrop* BackdropSet::CreateBackdrop(const StringToken& name, const UnicodeStringToken& fileName) {
    if (m_services.loader == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Backdrop> backdrop = m_services.loader->LoadBackdrop(
        m_services.entityFactory, name, fileName, m_reference.Get());
    if (backdrop == nullptr) {
        return nullptr;
    }
    m_backdrops.push_back(std::move(backdrop));
    return m_backdrops.back().get();
}

Backdrop* BackdropSet::GetBackdrop(const StringToken& name) {
    UnicodeStringToken fileName;
    auto it = std::lower_bound(m_files.begin(), m_files.end(), name, FileNameBefore);
    if (it != m_files.end() && it->first == name) {
        fileName = it->second;
    }
    for (const auto& backdrop : m_backdrops) {
        if (backdrop->GetFileName() == fileName) {
            return backdrop.get();
        }
    }
    // A name without a file entry also gets here, with a default-constructed file name, and the
    // loader decides whether a backdrop results.
    return CreateBackdrop(name, fileName);
}

// The sound side follows the main backdrop: its sets load and its emitters start with it.
void BackdropSet::SendMainChange(const StringToken& name, bool isMain) {
    if (m_services.messages != nullptr) {
        NameFlagMessage change(MsgType::MainBackdropChange, name, isMain);
        m_services.messages->Send(&change);
    }
}

bool BackdropSet::SetActive(const StringToken& name) {
    Backdrop* backdrop = GetBackdrop(name);
    if (backdrop == nullptr) {
        return false;
    }
    // Compares backdrops, not names: switching to a second name of the active file succeeds
    // without messages or a camera restart.
    if (backdrop == m_active) {
        return true;
    }
    // The old backdrop is switched off and announced before the new one starts, so listeners get
    // the false message ahead of the true one.
    if (m_active != nullptr) {
        m_active->Activate(false);
        SendMainChange(m_active->GetName(), false);
    }
    // Each backdrop is listed once, in order of first use.
    if (std::find(m_used.begin(), m_used.end(), backdrop) == m_used.end()) {
        m_used.push_back(backdrop);
    }
    m_active = backdrop;
    backdrop->Activate(true);
    SendMainChange(backdrop->GetName(), true);
    if (IBackdropCameraManager* cameras = backdrop->GetCameraManager()) {
        cameras->Reset(0);
        cameras->Start();
    }
    return true;
}

void BackdropSet::MarkUsed(const StringToken& name) {
    Backdrop* backdrop = GetBackdrop(name);
    if (backdrop != nullptr && std::find(m_used.begin(), m_used.end(), backdrop) == m_used.end()) {
        m_used.push_back(backdrop);
    }
}

void BackdropSet::Reset() {
    if (m_active != nullptr) {
        m_active->Activate(false);
        m_active = nullptr;
    }
    m_used.clear();
    // Taken out first, so that nothing reaches a backdrop while the loader takes it down.
    std::vector<std::unique_ptr<Backdrop>> backdrops = std::move(m_backdrops);
    m_backdrops.clear();
    for (auto& backdrop : backdrops) {
        if (m_services.loader != nullptr) {
            m_services.loader->UnloadBackdrop(std::move(backdrop));
        }
    }
    // Destroys what no loader took, before the graveyard flush and the purges below, so that these
    // run once the backdrops have been given up.
    backdrops.clear();
    if (m_services.entities != nullptr) {
        m_services.entities->FlushGraveyard();
    }
    if (m_services.messages != nullptr) {
        KRMessage limbo(MsgType::CleanStringTokenLimbo);
        m_services.messages->Send(&limbo);
    }
    if (m_services.physicsScene != nullptr) {
        m_services.physicsScene->CleanUp();
    }
    if (m_services.resources != nullptr) {
        m_services.resources->PurgeExpired();
    }
}
