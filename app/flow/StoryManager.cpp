/*
 * Registers the stories named in the configuration file and turns start and stop requests into
 * calls on them. Init reads the file synchronously, registers the stories it can read and then
 * starts those of one start-up list; later requests come through OnMessage or direct calls. A
 * story without a package runs at once, while one with a package goes into m_waiting until a
 * notice for that package takes it out and runs it. Start data travels from OnMessage to
 * StartStory through m_pendingStartData. Stories stay in m_stories, stopped or not, until
 * DestroyAllStories.
 */
#include "app/flow/StoryManager.h"

#include "app/flow/Story.h"
#include "app/flow/StoryDataReads.h"
#include "app/flow/StoryFactory.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/strings/KRString.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ResourceBundleMessages.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

const StringToken kKeyStoryDirectory("GameStoryDirectory");
const StringToken kKeyStoryList("GameStoryList");
const StringToken kKeyStartupLists("GameStoriesRunAtStartup");
const StringToken kManagerStoryIdKey("StoryID");
const StringToken kManagerPackfileKey("Packfile");
const StringToken kNoticeName("StoryBundleLoaded");

} // namespace

// The types subscribed here are the ones OnMessage tests for, so a new message type needs a line
// in both. Without a dispatcher nothing is subscribed and only direct calls reach the manager.
StoryManager::StoryManager(KRMessageManager* dispatcher, IResourceRequester* resources,
                           StoryFactory* storyFactory, IMemoryReportSink* log)
    : KRUListener(dispatcher), m_storyFactory(storyFactory), m_resources(resources), m_log(log) {
    if (dispatcher != nullptr) {
        dispatcher->Subscribe(MsgType::StartStory, this);
        dispatcher->Subscribe(MsgType::StopStory, this);
        dispatcher->Subscribe(MsgType::StoryBundleLoaded, this);
    }
}

StoryManager::~StoryManager() {
    DestroyAllStories();
}

// The order matters: LoadStoryFile builds its paths from the directory, and a start-up id is only
// found once its story is registered. Without a requester or a configuration file nothing changes.
// A second call adds the listed stories again rather than replacing the earlier ones.
void StoryManager::Init(const StringToken& listKey) {
    if (m_resources == nullptr) {
        return;
    }
    const KRIntrusivePointer<IKRPropertyContainer> config =
        m_resources->RequestPropertyMap(UnicodeStringToken(kConfigFile), kResourceLoadSynchronous);
    if (!config) {
        return;
    }
    // An absent entry passes silently; only a value of another type is reported.
    if (!story_data::WideTextAt(*config, kKeyStoryDirectory, m_storyDirectory) &&
        config->Get(kKeyStoryDirectory)->HasValue()) {
        ReportConfigFault("\"GameStoryDirectory\" is not a unicode string");
    }
    LoadStoryList(*config);
    RunStartupStories(*config, listKey);
}

void StoryManager::LoadStoryList(const IKRPropertyContainer& config) {
    const KRIntrusivePointer<KRPropertyVector> names(story_data::VectorAt(config, kKeyStoryList));
    if (!names) {
        if (config.Get(kKeyStoryList)->HasValue()) {
            ReportConfigFault("\"GameStoryList\" is not a property vector");
        }
        return;
    }
    for (int32_t index = 0; index < names->Count(); ++index) {
        KRUnicodeString fileName;
        if (story_data::WideTextOf(names->HolderAt(index), fileName)) {
            LoadStoryFile(fileName);
        } else {
            ReportConfigFault("an element of \"GameStoryList\" is not a unicode string");
        }
    }
}

// Only Init leads here, and it has returned already when m_resources is null. A file that cannot
// be had is passed over without a report.
void StoryManager::LoadStoryFile(const KRUnicodeString& fileName) {
    // The directory ends in its own separator: the name is appended as it stands.
    KRUnicodeString path(m_storyDirectory);
    path.Append(fileName);
    const KRIntrusivePointer<IKRPropertyContainer> storyMap =
        m_resources->RequestPropertyMap(UnicodeStringToken(path), kResourceLoadSynchronous);
    if (storyMap) {
        KRString narrow;
        narrow.AssignWide(path.CStr());
        // Faults are reported before the story is made, so a file that yields no story still has
        // its bad entries named.
        StoryFactory::ReportFaults(*storyMap, narrow.CStr());
        RegisterStory(*storyMap);
    }
}

// listKey picks one list out of the map of lists. An absent map or list starts nothing and is no
// fault. These starts carry no data, and a packaged story among them only begins to wait here.
void StoryManager::RunStartupStories(const IKRPropertyContainer& config,
                                     const StringToken& listKey) {
    const IKRPropertyContainer* lists = story_data::MapAt(config, kKeyStartupLists);
    if (lists == nullptr && config.Get(kKeyStartupLists)->HasValue()) {
        ReportConfigFault("\"GameStoriesRunAtStartup\" is not a property map");
    }
    const KRIntrusivePointer<KRPropertyVector> ids(
        lists != nullptr ? story_data::VectorAt(*lists, listKey) : nullptr);
    if (!ids) {
        if (lists != nullptr && lists->Get(listKey)->HasValue()) {
            ReportConfigFault("a start-up list is not a property vector");
        }
        return;
    }
    for (int32_t index = 0; index < ids->Count(); ++index) {
        if (const StringToken* id = story_data::TokenOf(ids->HolderAt(index))) {
            StartStory(*id);
        } else {
            ReportConfigFault("an element of a start-up list is not a string token");
        }
    }
}

StringToken StoryManager::RegisterStory(const IKRPropertyContainer& storyMap) {
    if (m_storyFactory == nullptr) {
        return StringToken();
    }
    UnicodeStringToken package;
    KRUnicodeString packageName;
    // An empty package name counts as none, so such a story starts at once instead of waiting.
    if (story_data::WideTextAt(storyMap, kManagerPackfileKey, packageName) &&
        !packageName.IsEmpty()) {
        package = UnicodeStringToken(packageName);
    }
    std::unique_ptr<Story> story = m_storyFactory->CreateStory(storyMap);
    // A file without an id or without states holds no story; nothing could ever start it.
    if (story == nullptr) {
        return StringToken();
    }
    StoryBundle bundle;
    // Read before the move below, which leaves the local pointer null.
    bundle.storyId = story->GetStoryID();
    bundle.story = std::move(story);
    bundle.package = package;
    m_stories.push_back(std::move(bundle));
    return m_stories.back().storyId;
}

void StoryManager::DestroyAllStories() {
    m_waiting.clear();
    m_pendingStartData.Reset();
    // Moved out first: a story's states leave their lists as they go, and nothing may find a
    // half-destroyed story meanwhile.
    std::vector<StoryBundle> stories;
    stories.swap(m_stories);
    stories.clear();
}

// Searches in registration order, so of two stories with one id the earlier is found. The pointer
// is into m_stories and holds only until that vector changes; the Story it leads to sits on the
// heap and does not move.
const StoryManager::StoryBundle* StoryManager::FindBundle(const StringToken& storyId) const {
    for (const StoryBundle& bundle : m_stories) {
        if (bundle.storyId == storyId) {
            return &bundle;
        }
    }
    return nullptr;
}

// std::as_const selects the const overload; without it this function would call itself without
// end. The cast only drops the const that as_const added.
StoryManager::StoryBundle* StoryManager::FindBundle(const StringToken& storyId) {
    return const_cast<StoryBundle*>(std::as_const(*this).FindBundle(storyId));
}

Story* StoryManager::FindStory(const StringToken& storyId) const {
    const StoryBundle* bundle = FindBundle(storyId);
    return bundle != nullptr ? bundle->story.get() : nullptr;
}

bool StoryManager::IsWaitingForBundle(const StringToken& storyId) const {
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [&](const WaitingStart& entry) { return entry.storyId == storyId; });
}

void StoryManager::GetStoryIDs(std::vector<StringToken>& out) const {
    for (const StoryBundle& bundle : m_stories) {
        out.push_back(bundle.storyId);
    }
}

// Either runs the story now or records a wait and asks for its package. The pending data is
// swapped out first, so a start with an unknown id cannot leave its data behind for the next
// start.
void StoryManager::StartStory(const StringToken& storyId) {
    KRIntrusivePointer<KRPropertyMap> data;
    data.Swap(m_pendingStartData);
    StoryBundle* bundle = FindBundle(storyId);
    if (bundle == nullptr) {
        return;
    }
    if (bundle->package.IsEmpty()) {
        RunStory(*bundle->story, data.Get());
        return;
    }
    // Started again while waiting: the later start's data is the one the story gets.
    auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const WaitingStart& entry) {
        return entry.storyId == storyId;
    });
    if (waiting != m_waiting.end()) {
        waiting->data = data;
    } else {
        m_waiting.push_back(WaitingStart{storyId, bundle->package, data});
    }
    Log("waits for its package", storyId);
    // The package queue counts each add, and a stop removes one: a story adds its package once.
    ResourceBundleRequests requests(GetManager());
    // True when the story waits already, or ran earlier and was not stopped since. It then asks
    // only for another notice.
    if (bundle->holdsPackage) {
        requests.RequestLoadedNotice(bundle->package, kNoticeName);
    } else {
        // Set before the request goes out, as is the wait above, so a notice or a stop arriving
        // during the call would find both in place.
        bundle->holdsPackage = true;
        requests.AddBundle(bundle->package, kNoticeName);
    }
}

// data may be null, for a start without a payload. The simulation message goes out before the
// story enters its first state.
void StoryManager::RunStory(Story& story, KRPropertyMap* data) {
    Log("starts", story.GetStoryID());
    if (KRMessageManager* dispatcher = GetManager()) {
        KRMessage startSimulation(MsgType::StartGameSimulation);
        dispatcher->Send(&startSimulation);
    }
    // The first state is entered before the start data is attached.
    story.Start();
    story.SetData(data);
}

// One notice starts one story, the first in m_waiting with that package. Two stories waiting for
// the same package therefore need two notices, and each start asks for its own. A notice with no
// match, as after a stop, is ignored.
void StoryManager::OnStoryBundleLoaded(const UnicodeStringToken& package) {
    auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const WaitingStart& entry) {
        return entry.package == package;
    });
    if (waiting == m_waiting.end()) {
        return;
    }
    // Copied out and erased before the story runs: running it may start or stop stories, which
    // would change m_waiting and invalidate the iterator.
    const StringToken storyId = waiting->storyId;
    const KRIntrusivePointer<KRPropertyMap> data = waiting->data;
    m_waiting.erase(waiting);
    if (Story* story = FindStory(storyId)) {
        RunStory(*story, data.Get());
    }
}

// Gives the package back, then either cancels the wait or stops the story. The story stays
// registered and can be started again, which adds its package anew.
void StoryManager::StopStory(const StringToken& storyId) {
    StoryBundle* bundle = FindBundle(storyId);
    if (bundle == nullptr) {
        return;
    }
    Story& story = *bundle->story;
    // Only what this story added: the setting or another story may hold the same package.
    if (bundle->holdsPackage) {
        bundle->holdsPackage = false;
        ResourceBundleRequests(GetManager()).RemoveBundle(bundle->package);
    }
    auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const WaitingStart& entry) {
        return entry.storyId == storyId;
    });
    if (waiting != m_waiting.end()) {
        // It had not started: the wait is all there is to cancel.
        m_waiting.erase(waiting);
        return;
    }
    Log("stops", storyId);
    story.Stop();
}

void StoryManager::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::StartStory) {
        if (!message->IsPropertyMapMessage()) {
            return;
        }
        KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        if (payload == nullptr) {
            return;
        }
        // A missing id becomes the empty token, and StartStory is called all the same so that it
        // takes the pending data away.
        const StringToken* storyId = story_data::TokenAt(*payload, kManagerStoryIdKey);
        m_pendingStartData = KRIntrusivePointer<KRPropertyMap>(payload);
        StartStory(storyId != nullptr ? *storyId : StringToken());
    } else if (type == MsgType::StopStory) {
        if (const auto* withId = dynamic_cast<const StringTokenMessage*>(message)) {
            StopStory(withId->GetValue());
        }
    } else if (type == MsgType::StoryBundleLoaded) {
        if (const auto* withName = dynamic_cast<const UnicodeStringTokenMessage*>(message)) {
            OnStoryBundleLoaded(withName->GetValue());
        }
    }
}

void StoryManager::ReportConfigFault(const char* what) const {
    KRString file;
    file.AssignWide(kConfigFile);
    ReportPropertyError("Story configuration '%s': %s; it is skipped.", file.CStr(), what);
}

void StoryManager::Log(const char* what, const StringToken& storyId) const {
    if (m_log == nullptr) {
        return;
    }
    char line[160];
    std::snprintf(line, sizeof(line), "story %s %s", storyId.CStr(), what);
    m_log->Write(line);
    m_log->EndLine();
}
