#pragma once

#include <memory>

class IKRPropertyContainer;
class IMemoryReportSink;
class KRMessageFactory;
class KRMessageManager;
class Story;
class StoryState;
class StringToken;

// Makes stories and their states over the message dispatcher and the message factory that
// their events and transitions use.
class StoryFactory {
public:
    // Neither is owned; both outlive every story made.
    StoryFactory(KRMessageManager* dispatcher, KRMessageFactory* messageFactory)
        : m_dispatcher(dispatcher), m_messageFactory(messageFactory) {}
    virtual ~StoryFactory() = default;

    StoryFactory(const StoryFactory&) = delete;
    StoryFactory& operator=(const StoryFactory&) = delete;

    // A state over its state map (shared).
    virtual std::unique_ptr<StoryState> CreateState(IKRPropertyContainer* stateMap);
    // The story of a story file: null without "StoryID" or without "StoryStateData".
    virtual std::unique_ptr<Story> CreateStory(const IKRPropertyContainer& storyMap);

    // Reports every entry of a story file that holds a value of a type the story cannot use
    // (and so skips or reads as absent), naming source (the file) and the entry.
    static void ReportFaults(const IKRPropertyContainer& storyMap, const char* source);

    // Where stories report the states they enter; not owned, may be null.
    void SetLog(IMemoryReportSink* log) { m_log = log; }

    KRMessageManager* GetDispatcher() const { return m_dispatcher; }
    KRMessageFactory* GetMessageFactory() const { return m_messageFactory; }

private:
    KRMessageManager* m_dispatcher;
    KRMessageFactory* m_messageFactory;
    IMemoryReportSink* m_log = nullptr;
};
