#pragma once

#include "app/IStoryManager.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <memory>
#include <vector>

class IKRPropertyContainer;
class IMemoryReportSink;
class IResourceRequester;
class KRPropertyMap;
class Story;
class StoryFactory;

// Every story that the story configuration lists: registers them, starts and stops them on
// "StartStory" and "StopStory", adds a story's package before the story starts, and sends
// "StartGameSimulation" whenever a story starts. Main thread only.
class StoryManager final : public KRUListener, public IStoryManager {
public:
    static constexpr const char16_t* kConfigFile = u"Config/Story/StoryManagerConfig.xml";

    // One registered story; package is empty when the story has none.
    struct StoryBundle {
        StringToken storyId;
        std::unique_ptr<Story> story;
        UnicodeStringToken package;
        // Whether this story's start added the package and no stop has removed it yet.
        bool holdsPackage = false;
    };

    // None is owned; all outlive the manager. resources may be null (no file is found);
    // log may be null.
    StoryManager(KRMessageManager* dispatcher, IResourceRequester* resources,
                 StoryFactory* storyFactory, IMemoryReportSink* log = nullptr);
    ~StoryManager() override;

    // Reads the configuration, registers every story it lists and starts the stories of the
    // start-up list listKey.
    void Init(const StringToken& listKey);
    // The story's id; the empty token when the map holds no story (nothing is registered).
    StringToken RegisterStory(const IKRPropertyContainer& storyMap);
    void DestroyAllStories() override;
    void StartStory(const StringToken& storyId);
    void StopStory(const StringToken& storyId);
    // Appends the ids of every registered story, in registration order.
    void GetStoryIDs(std::vector<StringToken>& out) const;

    // The application names Init this way.
    void RunStoryList(const StringToken& listKey) override { Init(listKey); }
    void OnMessage(KRMessage* message) override;

    // The first story registered under the id; null when there is none.
    Story* FindStory(const StringToken& storyId) const;
    // Whether the story was started and still waits for its package.
    bool IsWaitingForBundle(const StringToken& storyId) const;
    size_t GetWaitingCount() const { return m_waiting.size(); }
    const KRUnicodeString& GetStoryDirectory() const { return m_storyDirectory; }

private:
    // A start held back until the story's package has loaded, with its start data.
    struct WaitingStart {
        StringToken storyId;
        UnicodeStringToken package;
        KRIntrusivePointer<KRPropertyMap> data;
    };

    const StoryBundle* FindBundle(const StringToken& storyId) const;
    StoryBundle* FindBundle(const StringToken& storyId);
    void LoadStoryList(const IKRPropertyContainer& config);
    void LoadStoryFile(const KRUnicodeString& fileName);
    void RunStartupStories(const IKRPropertyContainer& config, const StringToken& listKey);
    void RunStory(Story& story, KRPropertyMap* data);
    void OnStoryBundleLoaded(const UnicodeStringToken& package);
    void Log(const char* what, const StringToken& storyId) const;
    void ReportConfigFault(const char* what) const;

    StoryFactory* m_storyFactory;
    IResourceRequester* m_resources;
    std::vector<StoryBundle> m_stories;
    KRUnicodeString m_storyDirectory;
    // The payload of the "StartStory" being handled; StartStory takes it.
    KRIntrusivePointer<KRPropertyMap> m_pendingStartData;
    // Every story waits on its own: several packaged stories may be started at once, and each
    // starts, with its own data, when the notice of its package arrives.
    std::vector<WaitingStart> m_waiting;
    IMemoryReportSink* m_log;
};
