#pragma once

#include "core/refs/KRIntrusivePointer.h"

class KRMessageManager;
class KRPropertyMap;
class StringToken;

// Starts stories by name for the screens that embed it. One map serves every request and
// keeps what earlier ones wrote, so a plain start after EnterInstance still carries the
// instance and the next story.
class StoryStarter {
public:
    explicit StoryStarter(KRMessageManager* messages);
    ~StoryStarter();
    StoryStarter(const StoryStarter&) = delete;
    StoryStarter& operator=(const StoryStarter&) = delete;

    void StartStory(const StringToken& storyId);
    void EnterInstance(const StringToken& instanceName, const StringToken& nextStoryId);
    void EnterExhibit(const StringToken& instanceName);
    void EnterViewingPen(const StringToken& nextStoryId);

    KRPropertyMap* GetStoryMap() const { return m_storyMap.Get(); }

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<KRPropertyMap> m_storyMap;
};
