/*
 * Chooses which music package plays and queues the sounds that start and stop it. Messages or
 * direct calls activate and deactivate packages by name; Reselect then makes the active one with
 * the highest priority current, and Start and Stop send the sounds of its chosen state. m_active
 * holds indices into m_packages, so the two must change together. Tick has to be called regularly
 * to run timeouts and to restart music after a global stop.
 */
#include "audio/MusicManager.h"

#include "audio/SoundDataAccess.h"
#include "audio/SoundSystem.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int32_t kMusicConfigType = 21;

// Gives an empty token when the payload or key is absent. LoadConfig skips nameless packages, so
// Find then returns null and the message has no effect.
StringToken PayloadToken(KRMessage* message, const char* key) {
    const auto* withMap = dynamic_cast<const KRPropertyMapMessage*>(message);
    if (withMap == nullptr || withMap->GetPayload() == nullptr) {
        return StringToken();
    }
    return sound_data::Token(*withMap->GetPayload(), key);
}

} // namespace

// The stop count is taken at the start so that stops made before this object existed do not look
// new to Tick.
MusicManager::MusicManager(KRMessageManager* messages, ResourceDatabase* resources,
                           SoundSystem* system)
    : KRUListener(messages), m_messages(messages), m_system(system),
      m_stopsSeen(system != nullptr ? system->GetStopAllCount() : 0) {
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::ActivateMusicPackage, this);
        m_messages->Subscribe(MsgType::DeactivateMusicPackage, this);
        m_messages->Subscribe(MsgType::SetMusicPackageState, this);
        m_messages->Subscribe(MsgType::SoundBanksPrecached, this);
    }
    if (resources != nullptr) {
        ResourceHandle config;
        resources->Lookup(config, UnicodeStringToken(u"Config/Sound/MusicManagerConfig.xml"), true,
                          kMusicConfigType, nullptr);
        LoadConfig(config.AsPropertyContainer());
    }
}

MusicManager::~MusicManager() = default;

// Clears the active list and the current name along with the packages, since old indices and names
// would refer to entries that are gone. A null config therefore leaves no packages.
void MusicManager::LoadConfig(const IKRPropertyContainer* config) {
    m_packages.clear();
    m_active.clear();
    m_current = StringToken();
    if (config == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list = sound_data::List(*config, "MusicPackageList");
    if (!list) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = sound_data::MapIn(list->HolderAt(i));
        if (entry == nullptr) {
            continue;
        }
        Package package;
        package.name = sound_data::Token(*entry, "MusicPackageName");
        if (package.name.IsEmpty()) {
            continue;
        }
        if (const float* value = sound_data::Float(*entry, "MusicPackagePriority")) {
            package.priority = *value;
        }
        if (const float* value = sound_data::Float(*entry, "MusicPackageTimeoutTimer")) {
            package.timeout = *value;
        }
        KRIntrusivePointer<KRPropertyVector> states =
            sound_data::List(*entry, "MusicPackageStateMap");
        for (int32_t s = 0; states && s < states->Count(); ++s) {
            const IKRPropertyContainer* stateMap = sound_data::MapIn(states->HolderAt(s));
            if (stateMap == nullptr) {
                continue;
            }
            State state;
            state.name = sound_data::Token(*stateMap, "MusicPackageStateName");
            if (state.name.IsEmpty()) {
                continue;
            }
            state.activateSound =
                sound_data::Token(*stateMap, "MusicPackageStateActivateSoundName");
            state.deactivateSound =
                sound_data::Token(*stateMap, "MusicPackageStateDeactivateSoundName");
            package.states.push_back(state);
        }
        // Packages without a usable state are dropped, so the index 0 that Activate sets refers to
        // a real state.
        if (!package.states.empty()) {
            m_packages.push_back(std::move(package));
        }
    }
    // Each package is in the active list at most once, so this capacity is enough until the next
    // load.
    m_active.reserve(m_packages.size());
}

// Returns a pointer into m_packages, valid until the next LoadConfig. If two packages share a
// name, the first is found.
MusicManager::Package* MusicManager::Find(const StringToken& name) {
    for (Package& package : m_packages) {
        if (package.name == name) {
            return &package;
        }
    }
    return nullptr;
}

const MusicManager::Package* MusicManager::FindPackage(const StringToken& name) const {
    return const_cast<MusicManager*>(this)->Find(name);
}

void MusicManager::ActivatePackage(const StringToken& name) {
    if (Package* package = Find(name)) {
        Activate(*package);
    }
}

void MusicManager::DeactivatePackage(const StringToken& name) {
    if (Package* package = Find(name)) {
        Deactivate(*package);
    }
}

// Unknown names and the state already set are ignored, so repeating a message does not restart the
// music. A state set on an inactive package lasts only until Activate puts it back to 0.
void MusicManager::SetPackageState(const StringToken& packageName, const StringToken& stateName) {
    Package* package = Find(packageName);
    if (package == nullptr) {
        return;
    }
    int32_t index = -1;
    for (size_t i = 0; i < package->states.size(); ++i) {
        if (package->states[i].name == stateName) {
            index = static_cast<int32_t>(i);
            break;
        }
    }
    if (index < 0 || index == package->stateIndex) {
        return;
    }
    if (package->name == m_current) {
        // Stop and Start both read stateIndex, so the old state must be stopped before the index
        // changes. Going from state 0 to 2 sends the deactivate sound of 0, then the activate
        // sound of 2.
        Stop(*package);
        package->stateIndex = index;
        Start(*package);
    } else {
        package->stateIndex = index;
    }
}

// Forgets the active packages without sending their deactivate sounds. Elapsed time and state stay
// as they are, because Activate resets both when a package next becomes active.
void MusicManager::Reset() {
    for (Package& package : m_packages) {
        package.activations = 0;
    }
    m_active.clear();
    m_current = StringToken();
    m_blocked = false;
}

// The package must be an element of m_packages, since its index comes from its address.
// Activations are counted: only the first resets the timer and state and reselects, and two
// activations need two deactivations.
void MusicManager::Activate(Package& package) {
    const size_t index = static_cast<size_t>(&package - m_packages.data());
    if (std::find(m_active.begin(), m_active.end(), index) == m_active.end()) {
        package.elapsed = 0.0f;
        package.stateIndex = 0;
        m_active.push_back(index);
        Reselect();
    }
    ++package.activations;
}

void MusicManager::Deactivate(Package& package) {
    const size_t index = static_cast<size_t>(&package - m_packages.data());
    auto found = std::find(m_active.begin(), m_active.end(), index);
    // Ignoring inactive packages keeps the count from falling below zero.
    if (found == m_active.end()) {
        return;
    }
    const int32_t before = package.activations--;
    if (before == 1) {
        m_active.erase(found);
        Reselect();
    }
}

// Sorts ascending, so the winner is at the back. With A at priority 1 and B at 5 active,
// activating C at 5 gives A, B, C and plays C; when C leaves, B takes over.
void MusicManager::Reselect() {
    if (m_active.empty()) {
        if (Package* current = Find(m_current)) {
            Stop(*current);
        }
        m_current = StringToken();
        return;
    }
    // Stable: among equal priorities the one activated later stays later, and wins.
    std::stable_sort(m_active.begin(), m_active.end(), [this](size_t a, size_t b) {
        return m_packages[a].priority < m_packages[b].priority;
    });
    const Package& top = m_packages[m_active.back()];
    // The same package is still on top, so its music goes on without a restart.
    if (top.name == m_current) {
        return;
    }
    if (Package* current = Find(m_current)) {
        Stop(*current);
    }
    Start(top);
    // Set even if Start sent nothing, for instance while m_blocked is set, so that the
    // SoundBanksPrecached message knows which package to start.
    m_current = top.name;
}

void MusicManager::Start(const Package& package) {
    if (m_blocked || package.stateIndex < 0 ||
        static_cast<size_t>(package.stateIndex) >= package.states.size()) {
        return;
    }
    const StringToken& sound =
        package.states[static_cast<size_t>(package.stateIndex)].activateSound;
    if (sound.IsEmpty() || m_messages == nullptr) {
        return;
    }
    // Remembers the stops made so far, so that only a later one makes Tick start this music again.
    if (m_system != nullptr) {
        m_stopsSeen = m_system->GetStopAllCount();
    }
    // Keeping a reference lets Stop tell from the count whether the message is still held
    // elsewhere, that is, still waiting.
    m_lastQueued =
        KRIntrusivePointer<KRMessage>(new StringTokenMessage(MsgType::PlayUISound, sound));
    m_messages->Post(m_lastQueued.Get());
}

void MusicManager::Stop(const Package& package) {
    if (package.stateIndex < 0 ||
        static_cast<size_t>(package.stateIndex) >= package.states.size()) {
        return;
    }
    const StringToken& sound =
        package.states[static_cast<size_t>(package.stateIndex)].deactivateSound;
    if (sound.IsEmpty()) {
        return;
    }
    // A start still waiting in the queue would play after a stop made at once, and its music
    // would play on with no package current: the stop waits behind it.
    if (m_lastQueued && m_lastQueued->GetRefCount() > 1 && m_messages != nullptr) {
        // The queued stop becomes the remembered message, so another stop made before it is
        // delivered also waits its turn.
        m_lastQueued =
            KRIntrusivePointer<KRMessage>(new StringTokenMessage(MsgType::PlayUISound, sound));
        m_messages->Post(m_lastQueued.Get());
        return;
    }
    if (m_system != nullptr) {
        m_system->PostGlobalEvent(sound, false);
    }
}

void MusicManager::Tick(float dt) {
    Package* current = Find(m_current);
    // Everything was stopped: the current music starts again.
    if (m_system != nullptr && m_system->GetStopAllCount() != m_stopsSeen) {
        // Recorded here as well because Start can return early or there may be no current package;
        // otherwise the same stop would be handled again on the next tick.
        m_stopsSeen = m_system->GetStopAllCount();
        if (current != nullptr) {
            Start(*current);
        }
    }
    // A timeout of zero or less means the package does not expire. Time is added only to the
    // current package, so one waiting under a higher priority does not age.
    if (current == nullptr || current->timeout <= 0.0f) {
        return;
    }
    current->elapsed += dt;
    // Each expiry takes away one activation and leaves elapsed as it is. A package activated three
    // times is therefore dropped over three successive ticks.
    if (current->timeout <= current->elapsed) {
        Deactivate(*current);
    }
}

void MusicManager::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivateMusicPackage) {
        ActivatePackage(PayloadToken(message, "MusicPackageName"));
    } else if (type == MsgType::DeactivateMusicPackage) {
        DeactivatePackage(PayloadToken(message, "MusicPackageName"));
    } else if (type == MsgType::SetMusicPackageState) {
        SetPackageState(PayloadToken(message, "MusicPackageName"),
                        PayloadToken(message, "MusicPackageStateName"));
    } else if (type == MsgType::SoundBanksPrecached) {
        // Unblocks first, since Start sends nothing while m_blocked is set; then the package
        // chosen in the meantime is started.
        m_blocked = false;
        if (const Package* current = Find(m_current)) {
            Start(*current);
        }
    }
}
