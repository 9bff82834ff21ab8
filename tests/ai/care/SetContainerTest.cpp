/*
 * Checks the order of work in an animal's controller set: within a frame the given members step
 * first and the needs drift afterwards, and destruction deletes each member once. Recording
 * members write the hunger they see and their own deletion to a shared log, so comparing the log
 * shows both order and timing. A second test runs the set on a table that lacks the needs'
 * variables.
 */
#include "ai/needs/AnimalNeeds.h"
#include "ai/set/AIControllerSetContainer.h"
#include "ai/set/SmallResponders.h"
#include "messages/MessageTypeIds.h"
#include "tests/ai/care/CareDoubles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A member of the set that notes its steps, with the hunger it saw, and its deletion.
class RecordingMember final : public KRController {
public:
    // The table and the log are held by reference and must outlive the member; even the destructor
    // writes to the log.
    RecordingMember(std::string name, IKRPropertyContainer& table, std::vector<std::string>& log)
        : KRController(nullptr, 0), m_name(std::move(name)), m_table(table), m_log(log) {}
    ~RecordingMember() override { m_log.push_back("delete " + m_name); }
    void Update() override {
        char text[64];
        // Two decimals keep float rounding out of the compared text.
        std::snprintf(text, sizeof(text), "%s %.2f", m_name.c_str(),
                      TableFloat(m_table, "HungerNeed"));
        m_log.emplace_back(text);
    }

private:
    std::string m_name;
    IKRPropertyContainer& m_table;
    std::vector<std::string>& m_log;
};

// Counts the requests and returns no probe, so the set must also get through its frames with a
// null one.
class CountingProbes final : public ITerrainProbeMaker {
public:
    std::unique_ptr<ITerrainProbe> Create() override {
        ++made;
        return nullptr;
    }
    int32_t made = 0;
};

// The members step in their order before the needs drift, every frame; the container deletes
// each member once, in list order, and its own members after them.
TEST(AIControllerSetContainerTest, StepsMembersBeforeTheNeedsAndDeletesThemOnce) {
    KRMessageManager messages;
    NeedsTestClock clock;
    clock.Step(1.0f);
    TestAnimal animal(77);
    // Puts the needs' variables into the table; the test below shows what happens without them.
    FillNeedsTuning(*animal.family);
    std::vector<std::string> log;
    CountingProbes probes;
    AIControllerSetServices services;
    services.messages = &messages;
    services.clock = &clock;
    services.probes = &probes;
    auto alive = std::make_shared<int>(1);
    std::weak_ptr<int> watch = alive;
    services.keepAlive = std::move(alive);
    std::vector<std::unique_ptr<KRController>> members;
    members.push_back(std::make_unique<RecordingMember>("senses", *animal.table, log));
    members.push_back(std::make_unique<RecordingMember>("states", *animal.table, log));
    auto container = std::make_unique<AIControllerSetContainer>(
        services, 5, std::move(members), animal.Handle(), animal.table.Get());
    // Gives up the test's last reference, so only the container can still keep the object alive,
    // and the weak pointer must expire with it.
    services.keepAlive.reset();
    ASSERT_NE(container->GetNeeds(), nullptr);
    ASSERT_NE(container->GetThoughtBubble(), nullptr);
    EXPECT_EQ(probes.made, 1);
    EXPECT_EQ(container->GetOwner(), 5u);

    // Hunger starts at 0.3 and drifts toward 0.5 at 0.1 a second.
    container->Update();
    container->Update();
    // Both members see 0.30 in the first frame, so the drift follows the last member. Had it come
    // first, the log would begin with 0.40.
    const std::vector<std::string> stepped = {"senses 0.30", "states 0.30", "senses 0.40",
                                              "states 0.40"};
    EXPECT_EQ(log, stepped);
    EXPECT_FLOAT_EQ(TableFloat(*animal.table, "HungerNeed"), 0.5f);

    // Removes the steps, so that just the deletions are compared.
    log.clear();
    container.reset();
    const std::vector<std::string> deleted = {"delete senses", "delete states"};
    EXPECT_EQ(log, deleted);
    EXPECT_TRUE(watch.expired());
}

// Without the needs' variables the set still runs, without needs.
TEST(AIControllerSetContainerTest, RunsWithoutNeedsWhenTheTableLacksThem) {
    KRMessageManager messages;
    NeedsTestClock clock;
    TestAnimal animal(77);
    NeedsReports reports;
    AIControllerSetServices services;
    services.messages = &messages;
    services.clock = &clock;
    AIControllerSetContainer container(services, 0, {}, animal.Handle(), animal.table.Get());
    EXPECT_EQ(container.GetNeeds(), nullptr);
    EXPECT_FALSE(reports.lines.empty());
    // The frame must pass over the missing needs instead of using a null pointer. Getting through
    // it is the check.
    container.Update();
}

} // namespace
