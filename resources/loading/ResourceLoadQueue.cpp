/*
 * Loads the contents of opened packages a little per frame and counts how many times bundles
 * registered each resource. AddBundle queues a package; when PackageQueue has opened it,
 * OnBundleOpened puts it on the pending list, and ProcessPending loads its entries within the
 * frame budget. The counts hold a handle to each resource until RemoveBundle takes the last
 * registration away. Update drives all this, and also counts down block requests and sends the
 * first one's message once its time is up and loading is idle.
 */
#include "resources/loading/ResourceLoadQueue.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/platform/PlatformClock.h"
#include "core/strings/KRString.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "resources/IResourceSystem.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/loading/PackageQueue.h"

#include <algorithm>
#include <memory>

ResourceLoadQueue::ResourceLoadQueue(const ResourceLoadQueueSetup& setup)
    : KRUListener(setup.messageManager), m_packageQueue(*setup.packageQueue),
      m_database(*setup.database),
      m_entryLoader(setup.entryLoader != nullptr ? *setup.entryLoader : *setup.database),
      m_messageFactory(setup.messageFactory != nullptr ? *setup.messageFactory
                                                       : KRMessageFactory::Instance()),
      m_frameClock(setup.frameClock), m_clock(setup.clock), m_logSink(setup.logSink),
      m_debugOutput(setup.debugOutput), m_simulation(setup.simulation),
      m_logBundlesId(MsgType::LogLoadedResourceBundles),
      m_homeButtonId(MsgType::HomeButtonMenuActivation) {
    // Ids are 0 until their module is registered; two unregistered names would share a list.
    if (setup.messageManager != nullptr && m_logBundlesId != 0 && m_homeButtonId != 0 &&
        m_logBundlesId != m_homeButtonId) {
        setup.messageManager->Subscribe(m_logBundlesId, this);
        setup.messageManager->Subscribe(m_homeButtonId, this);
    }
}

ResourceLoadQueue::~ResourceLoadQueue() {
    m_blocks.clear();
    m_resourceCounts.clear();
    m_pending.clear();
    m_bundles.clear();
}

// The value is cut to 32 bits and wraps, so callers use only unsigned differences, which stay
// right across the wrap: from 4294967290 to 4 is 10 ms.
uint32_t ResourceLoadQueue::Now() {
    if (m_clock != nullptr) {
        return m_clock->GetMilliseconds();
    }
    static const PlatformClock platformClock;
    return static_cast<uint32_t>(platformClock.GetMilliseconds());
}

// With no simulation given it counts as running, so Update skips the timed release and
// RemoveBundle releases at once.
bool ResourceLoadQueue::SimulationRunning() const {
    return m_simulation == nullptr || m_simulation->IsSimulationRunning();
}

void ResourceLoadQueue::Log(const char* text) {
    if (m_logSink != nullptr) {
        m_logSink->Write(text);
    }
}

void ResourceLoadQueue::AddBundle(KRUnicodeString name, const KRUnicodeString& path) {
    // The package queue owns the bundle; m_bundles only points to it. When memory runs out there
    // is no bundle and nothing is recorded.
    if (ResourceBundle* bundle = m_packageQueue.Enqueue(name, path, this)) {
        m_bundles.push_back(bundle);
    }
}

void ResourceLoadQueue::RemoveBundle(const KRUnicodeString& name) {
    const auto found = std::find_if(m_bundles.begin(), m_bundles.end(), [&](ResourceBundle* b) {
        return b->GetName().Compare(name.CStr()) == 0 &&
               b->GetName().GetLength() == name.GetLength();
    });
    if (found == m_bundles.end()) {
        return;
    }
    ResourceBundle* bundle = *found;
    // A key the bundle registered twice is in its list twice and was counted twice, so the counts
    // come out even. Keys may be absent after ClearCounts. Erasing an entry drops its handle,
    // which has to happen before the release below can free the resource.
    for (const ResourceKey& key : bundle->GetKeys()) {
        const auto it = m_resourceCounts.find(key);
        if (it != m_resourceCounts.end() && --it->second.count <= 0) {
            m_resourceCounts.erase(it);
        }
    }
    // Both lists must forget the bundle before the package queue deletes it.
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), bundle), m_pending.end());
    m_bundles.erase(found);
    m_packageQueue.Remove(bundle);
    // While the simulation is not running, the timed release in Update does this work instead.
    if (SimulationRunning()) {
        m_database.ReleaseUnreferenced();
    }
}

void ResourceLoadQueue::BlockUntilLoaded(const UnicodeStringToken& name,
                                         KRIntrusivePointer<IKRPropertyContainer> description,
                                         float minimumSeconds) {
    BlockRequest request;
    request.name = name;
    request.message = std::move(description);
    request.remainingSeconds = minimumSeconds;
    m_blocks.push_back(std::move(request));
}

// Returns false while suspended, while the timed release is unfinished, or while the first block
// request still waits. It returns true when no block is waiting, even if packages are still
// loading, and in the frame a block is served.
bool ResourceLoadQueue::Update() {
    if (m_suspended) {
        return false;
    }
    uint32_t elapsed = 0;
    if (!SimulationRunning()) {
        const uint32_t start = Now();
        if (!m_database.ReleaseUnreferencedTimed(kFrameBudgetMs)) {
            return false;
        }
        // Time spent on releasing is charged to the same frame budget that loading uses.
        elapsed = Now() - start;
    }
    const bool working = ProcessPending(elapsed);
    // Done once when loading falls idle; m_busy is set again when the next package opens.
    if (!working && m_busy) {
        m_database.ResetMaterialRemaps();
        m_busy = false;
    }
    if (m_blocks.empty()) {
        return true;
    }
    const float frameSeconds = m_frameClock != nullptr ? m_frameClock->GetDeltaTime() : 0.0f;
    for (BlockRequest& block : m_blocks) {
        // All blocks count down together, though only the first is served. With 2 and 3 seconds
        // asked for, the second has 1 second left when the first falls due.
        block.remainingSeconds = std::max(0.0f, block.remainingSeconds - frameSeconds);
    }
    if (m_blocks.front().remainingSeconds > 0.0f || working) {
        return false;
    }
    ServeFirstBlock();
    return true;
}

void ResourceLoadQueue::ServeFirstBlock() {
    // Taken out before sending: a listener may add blocks of its own while it is told.
    BlockRequest block = std::move(m_blocks.front());
    m_blocks.pop_front();
    auto* description = dynamic_cast<KRPropertyMap*>(block.message.Get());
    std::unique_ptr<KRMessage> message(
        description != nullptr ? m_messageFactory.CreateFromPropertyMap(*description) : nullptr);
    // Reached with no description, with one that is not a property map, or when the factory makes
    // nothing of it. The request has already left the list, so it cannot hold up those behind it.
    if (message == nullptr) {
        KRString text("Block request dropped: its message description makes no message: ");
        KRString name;
        name.AssignWide(block.name.CStr());
        text.Append(name);
        text.AppendChars("\n");
        Log(text.CStr());
        return;
    }
    if (KRMessageManager* manager = GetManager()) {
        manager->Send(message.get());
    }
}

// Makes one pass with a full budget, even while suspended. True means work remains, so emptying
// the queue takes repeated calls.
bool ResourceLoadQueue::Flush() {
    return ProcessPending(0);
}

// Drops the handles too. Bundles keep their key lists, so RemoveBundle has to cope with keys that
// have no count.
void ResourceLoadQueue::ClearCounts() {
    m_resourceCounts.clear();
}

int32_t ResourceLoadQueue::GetCount(const ResourceKey& key) const {
    const auto it = m_resourceCounts.find(key);
    return it == m_resourceCounts.end() ? 0 : it->second.count;
}

// True while there is work left. A budget already used up also counts as work, which keeps Update
// from serving a block. The time is checked after each entry, so a pass that starts on a bundle
// loads at least one, and a pass finishes at most one bundle.
bool ResourceLoadQueue::ProcessPending(uint32_t elapsed) {
    if (elapsed >= kFrameBudgetMs) {
        return true;
    }
    if (!m_pending.empty()) {
        ResourceBundle* bundle = m_pending.front();
        uint32_t last = Now();
        PackageQueue::Registered out;
        for (;;) {
            out.clear();
            const bool more = m_packageQueue.RegisterNext(*bundle, m_entryLoader, out);
            for (auto& [key, handle] : out) {
                bundle->AddKey(key);
                Counted& counted = m_resourceCounts[key];
                // The first handle registered for a key is the one kept; later registrations only
                // raise the count.
                if (counted.count == 0) {
                    counted.handle = handle;
                }
                ++counted.count;
            }
            // Tested after the loop above, so anything the last call produced is counted too.
            if (!more) {
                break;
            }
            const uint32_t now = Now();
            elapsed += now - last;
            last = now;
            if (elapsed >= kFrameBudgetMs) {
                // The bundle stays at the front, and the next pass goes on with its next entry.
                return true;
            }
        }
        m_pending.pop_front();
        bundle->SetState(ResourceBundle::kStateLoaded);
    }
    if (!m_pending.empty()) {
        return true;
    }
    // A package that has just opened has all its entries still to load.
    const bool opening = m_packageQueue.Step();
    // Step returns false when the package it opened was the last in the queue, but OnBundleOpened
    // has by then made that bundle pending.
    return opening || !m_pending.empty();
}

// Runs inside the Step call in ProcessPending. The reader is rewound before the bundle becomes
// pending, so that registration starts at the beginning of the package.
void ResourceLoadQueue::OnBundleOpened(ResourceBundle& bundle) {
    bundle.SetState(ResourceBundle::kStateOpened);
    m_packageQueue.BeginRegistration(bundle);
    m_pending.push_back(&bundle);
    m_database.AddBundleMaterialRemaps(bundle.GetPath());
    m_busy = true;
}

void ResourceLoadQueue::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == m_logBundlesId) {
        WriteLoadedPackfiles();
    } else if (message->GetTypeId() == m_homeButtonId) {
        const auto* flag = dynamic_cast<const BoolMessage*>(message);
        // A message of this type that carries no bool ends the suspension, just as false does.
        m_suspended = flag != nullptr && flag->GetValue();
    }
}

void ResourceLoadQueue::WriteLoadedPackfiles() {
    if (m_debugOutput != nullptr) {
        m_debugOutput->Write("Currently Loaded Packfiles:\n");
    }
    // Lists the bundles added and not yet removed, whatever state they are in.
    for (const ResourceBundle* bundle : m_bundles) {
        KRString line("Packfile: ");
        KRString path;
        path.AssignWide(bundle->GetPath().CStr());
        line.Append(path);
        line.AppendChars("\n");
        if (m_debugOutput != nullptr) {
            m_debugOutput->Write(line.CStr());
        }
        Log(line.CStr());
    }
    Log("End\n");
}
