#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Something that can take over the screen for a while (the movie player): the renderer asks
// the list whether one is active and lets it present instead of the scene.
class IFullscreenPresenter {
public:
    virtual ~IFullscreenPresenter() = default;

    virtual bool IsReady() = 0;
    virtual void Notify() = 0;
    virtual bool Present(int32_t a, int32_t b) = 0;
    virtual bool IsActive() = 0;
};

// The full-screen presenters in the order they were added. Kind 0 presenters come first
// whenever one is active; kind 1 is the fallback. Presenters are not owned.
class ObjectList {
public:
    ObjectList() = default;
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;
    virtual ~ObjectList() = default;

    // True for an empty list.
    virtual bool AllReady();
    virtual void NotifyAll();
    // The first active kind-0 presenter presents; otherwise the first kind-1 one; false with
    // neither.
    virtual bool Present(int32_t a, int32_t b);
    virtual bool AnyActive();

    void Add(int32_t kind, IFullscreenPresenter* presenter);
    int32_t Count() const { return static_cast<int32_t>(m_entries.size()); }

private:
    std::vector<std::pair<int32_t, IFullscreenPresenter*>> m_entries;
};
