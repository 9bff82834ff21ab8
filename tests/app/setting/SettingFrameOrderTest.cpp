/*
 * Checks the order of work within one SettingContent frame, with a real EntityManager underneath.
 * FrameWorld supplies members that log their name and may run a step given by the test; the other
 * members come from a silent RecordingWorld. The point of interest is the graveyard flush: an
 * entity buried before it in a frame is deleted in that frame, and one buried after it stays until
 * the next. The test therefore sets its steps, creates the content through the factory and updates
 * it twice.
 */
#include "SettingDoubles.h"

#include "app/IKRUpdatable.h"
#include "boot/world/DelegatingSettingWorldFactory.h"
#include "tests/world/entities/ManagerDoubles.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace setting_test {
namespace {

using Step = std::function<void()>;

// A member that logs its update and then runs what the test gives it.
class FrameMember final : public ISettingMember {
public:
    // Keeps a pointer to the step and not a copy, so a step assigned after the member was made
    // still runs. The owner of the step must outlive the member.
    FrameMember(Events& events, std::string name, Step* step)
        : m_events(events), m_name(std::move(name)), m_step(step) {}
    void Update() override {
        m_events.push_back(m_name);
        // Null and an empty function both mean "log only". Calling an empty std::function would
        // throw.
        if (m_step != nullptr && *m_step) {
            (*m_step)();
        }
    }

private:
    Events& m_events;
    std::string m_name;
    Step* m_step;
};

// The content needs this member as an IEntityDeletionService, so the logging member is held inside
// and Update is passed on to it. It appears in the events as "controllers".
class FrameDeletion final : public IEntityDeletionService {
public:
    FrameDeletion(Events& events, Step* step) : m_member(events, "controllers", step) {}
    void Update() override { m_member.Update(); }
    bool IsFinished(bool) override { return true; }

private:
    FrameMember m_member;
};

// The real entity manager over a plan builder, logging its flushes.
class FlushLoggingEntities final : public IEntityManager {
public:
    // Borrows the manager, so the entities and their handles live on when the content destroys
    // this wrapper.
    FlushLoggingEntities(Events& events, EntityManager& manager)
        : m_events(events), m_manager(manager) {}
    Entity* CreateEntity(IKRPropertyContainer& map) override { return m_manager.CreateEntity(map); }
    void VisitEntities(IEntityVisitor& visitor) override { m_manager.VisitEntities(visitor); }
    bool ProcessDeletions(bool finish) override { return m_manager.ProcessDeletions(finish); }
    void SaveEntities() override {}
    void FlushGraveyard() override {
        // Logged before the real flush, so anything logged while entities are deleted would come
        // after it.
        m_events.push_back("flush");
        m_manager.FlushGraveyard();
    }

private:
    Events& m_events;
    EntityManager& m_manager;
};

// The recording world, but for the members whose frame work the test watches.
class FrameWorld final : public DelegatingSettingWorldFactory {
public:
    // Whatever is not overridden below goes to the given recording world, which must outlive this
    // one.
    FrameWorld(Events& events, RecordingWorld& rest, EntityManager& manager)
        : DelegatingSettingWorldFactory(rest), m_events(events), m_manager(manager) {}

    std::unique_ptr<IEntityDeletionService>
    CreateEntityDeletion(const SettingWorldContext&) override {
        // The lookup creates an empty step if the test set none. A std::map never moves its
        // entries, so the address stays valid when steps for other kinds are added.
        return std::make_unique<FrameDeletion>(m_events, &steps[SettingMemberKind::EntityDeletion]);
    }
    std::unique_ptr<IEntityManager> CreateEntityManager(const SettingWorldContext&) override {
        return std::make_unique<FlushLoggingEntities>(m_events, m_manager);
    }
    std::unique_ptr<ISettingMember> CreateMember(SettingMemberKind kind,
                                                 const SettingWorldContext&) override {
        return std::make_unique<FrameMember>(
            m_events, "member " + std::to_string(static_cast<int32_t>(kind)), &steps[kind]);
    }

    std::map<SettingMemberKind, Step> steps;

private:
    Events& m_events;
    EntityManager& m_manager;
};

class LoggingUpdatable final : public IKRUpdatable {
public:
    // The step is called without a check, so it must not be empty.
    LoggingUpdatable(Events& events, Step step) : m_events(events), m_step(std::move(step)) {}
    void Update() override {
        m_events.push_back("updatable");
        m_step();
    }

private:
    Events& m_events;
    Step m_step;
};

TEST(SettingFrameOrderTest, TheFrameRunsItsStepsInOrderAndTheFlushTakesWhatCameBeforeIt) {
    KRMessageManager bus;
    PlanBuilder builder;
    EntityManagerServices managerServices;
    managerServices.messages = &bus;
    managerServices.builder = &builder;
    EntityManager manager(managerServices);
    Entity* early = manager.CreateEntity(*PlanMap("early", 1, 0));
    Entity* late = manager.CreateEntity(*PlanMap("late", 2, 0));
    // Handles are used because they turn null once the entity is deleted, while the plain pointers
    // would be left dangling.
    const EntityHandle earlyHandle = manager.HandleOf(early);
    const EntityHandle lateHandle = manager.HandleOf(late);

    Events events;
    WorldRecord record;
    // The null event list silences this world, so the events hold nothing but the steps of the
    // frame.
    RecordingWorld rest(nullptr, record);
    FrameWorld world(events, rest, manager);
    // A controller buries one entity at step 2, an updatable of the manager the other at step 9.
    world.steps[SettingMemberKind::EntityDeletion] = [&] {
        // The step runs again in the second frame, when this entity is already gone. The check
        // keeps a null pointer out of the graveyard.
        if (earlyHandle.Get() != nullptr) {
            manager.PutInGraveyard(earlyHandle.Get());
        }
    };
    LoggingUpdatable updatable(events, [&] {
        if (lateHandle.Get() != nullptr) {
            manager.PutInGraveyard(lateHandle.Get());
        }
    });
    // The content is given the address of this list, so the list has to live as long as the
    // content does.
    std::vector<IKRUpdatable*> updatables{&updatable};
    SettingContent::Services services;
    services.dispatcher = &bus;
    services.world = &world;
    SettingContentFactory factory(services);
    std::unique_ptr<SettingContent> content = factory.CreateContent(
        nullptr, nullptr, nullptr, StringToken("Pen"), StringToken(), nullptr, &updatables);

    content->Update();
    const auto kind = [](SettingMemberKind k) {
        return "member " + std::to_string(static_cast<int32_t>(k));
    };
    // Compares the whole list, so an extra or a missing step fails as well as a swapped one. The
    // flush comes fourth, after the controllers and before navigation, and the updatable ninth.
    EXPECT_EQ(events,
              (Events{kind(SettingMemberKind::PhysicsStep), "controllers",
                      kind(SettingMemberKind::AttachmentCleanup), "flush",
                      kind(SettingMemberKind::Navigation), kind(SettingMemberKind::UpdatableList),
                      kind(SettingMemberKind::CameraPush), kind(SettingMemberKind::PhysicsSupport),
                      "updatable", kind(SettingMemberKind::Interactions)}));
    EXPECT_EQ(earlyHandle.Get(), nullptr) << "queued at step 2, deleted at step 4";
    EXPECT_NE(lateHandle.Get(), nullptr) << "queued at step 9, waits for the next frame";
    // This frame's flush takes the entity buried at the end of the first frame. The updatable runs
    // after the flush, finds the handle null and does nothing.
    content->Update();
    EXPECT_EQ(lateHandle.Get(), nullptr);
    // Destroys the content while the world, the entity manager and the event list that its members
    // refer to still exist.
    content.reset();
}

} // namespace
} // namespace setting_test
