#pragma once

class StringToken;

// The stories as the application drives them: the start-up list by key, and the end of
// every story at shutdown. The story manager implements it.
class IStoryManager {
public:
    virtual ~IStoryManager() = default;

    // Runs the stories listed under the key ("RetailStartupGameStories" and the like).
    virtual void RunStoryList(const StringToken& listKey) = 0;
    virtual void DestroyAllStories() = 0;
};
