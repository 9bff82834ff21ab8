#include "boot/render/RenderLoaderSupport.h"
#include "boot/render/SettingFrameObjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class Step final : public IKRUpdatable {
public:
    Step(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void Update() override {
        m_log.push_back(m_name);
        if (onUpdate) {
            onUpdate();
        }
    }
    std::function<void()> onUpdate;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

} // namespace

TEST(UpdatableList, RunsEachEntryOnceInOrderAndBearsChangesMadeWhileRunning) {
    std::vector<std::string> log;
    Step a("a", log), b("b", log), c("c", log), d("d", log);
    UpdatableList list;
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    list.Add(nullptr);
    list.Add(&c);
    EXPECT_EQ(list.Count(), 3u);
    // A material that goes while the list runs leaves before its turn; one that comes waits.
    a.onUpdate = [&] {
        list.Remove(&b);
        list.Add(&d);
    };
    list.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    a.onUpdate = nullptr;
    log.clear();
    list.Remove(&b);
    list.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(list.Count(), 3u);
}

TEST(RenderLoaderSupport, MakesNoPlaceholderWithoutADevice) {
    RenderLoaderSupport support;
    EXPECT_EQ(support.CreatePlaceholder(nullptr, nullptr), nullptr);
    EXPECT_NE(support.GetAnimations(), nullptr);
    support.ReleaseDeviceObjects();
    EXPECT_EQ(support.GetPlaceholder(), nullptr);
}

// The materials' texture scrollers move on in every frame the scene step runs, also while the
// game is paused and the scene stands still.
TEST(SceneRenderStep, RunsTheRenderUpdatersEveryFrame) {
    std::vector<std::string> log;
    Step scroller("scroller", log);
    UpdatableList updaters;
    updaters.Add(&scroller);
    SceneRenderStep step(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &updaters);
    step.Update();
    step.SetPaused(true);
    step.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"scroller", "scroller"}));
}
