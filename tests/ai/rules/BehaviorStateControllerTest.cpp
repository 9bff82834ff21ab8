#include "RuleTestSupport.h"

#include "ai/rules/ComparisonActionListBuilder.h"
#include "ai/states/BehaviorStateController.h"
#include "ai/states/BehaviorStateFactories.h"
#include "ai/states/BehaviorStateNode.h"
#include "properties/IResourceRequester.h"
#include "properties/rules/PerceptionInfo.h"
#include "tests/animation/component/ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>

namespace {

namespace bhv = amv::behavior;

// Parent descriptions by file name.
class FileLookup final : public IParentDescriptionLookup {
public:
    IKRPropertyContainer* Find(const UnicodeStringToken& name) override {
        ++asked;
        const auto it = files.find(name);
        return it != files.end() ? it->second.Get() : nullptr;
    }
    std::map<UnicodeStringToken, MapPtr> files;
    int asked = 0;
};

// A state description: its name, its parent file, and one list in each of the three places
// whose one rule runs the action "<what><name>" ("enterR_A").
MapPtr State(const char* name, const char16_t* parent = nullptr,
             std::vector<MapPtr> updateRule = {}) {
    MapPtr state(new KRPropertyMap());
    if (name != nullptr) {
        KRPropertyMap::SetStringToken(*state, StringToken("ControllerName"), StringToken(name));
    }
    if (parent != nullptr) {
        state->Set(StringToken("ParentController"),
                   KRPropertyValueRef::Make(new ResourcePropertyValue(UnicodeStringToken(parent))));
    }
    const std::string label = name != nullptr ? name : "parent";
    const char* keys[] = {"OnEnterVector", "OnUpdateVector", "OnExitVector"};
    const char* what[] = {"enter", "update", "exit"};
    for (int i = 0; i < 3; ++i) {
        std::vector<MapPtr> rule = {Act((what[i] + label).c_str())};
        if (i == 1 && !updateRule.empty()) {
            rule = updateRule;
        }
        KRPropertyMap::SetObject(*state, StringToken(keys[i]),
                                 MapList({ListDescription({rule}, false)}).Get());
    }
    return state;
}

MapPtr Parent(const char* label, const char16_t* grandParent = nullptr) {
    MapPtr parent = State(nullptr, grandParent);
    // Labelled through the actions' names.
    const char* keys[] = {"OnEnterVector", "OnUpdateVector", "OnExitVector"};
    const char* what[] = {"enter", "update", "exit"};
    for (int i = 0; i < 3; ++i) {
        KRPropertyMap::SetObject(
            *parent, StringToken(keys[i]),
            MapList({ListDescription({{Act((std::string(what[i]) + label).c_str())}}, false)})
                .Get());
    }
    return parent;
}

MapPtr Controller(const std::vector<MapPtr>& states) {
    MapPtr description(new KRPropertyMap());
    KRPropertyMap::SetObject(*description, StringToken("SubControllers"), MapList(states).Get());
    return description;
}

// The sample animal with a graph of nested machines: R in A (in D, an empty state, or in the
// machine B) or in the machine C, moved by the events ToB, ToD, ToC and ToA. Only states that
// are machines become active.
class BehaviorStates : public BehaviorComponentTest {
protected:
    void SetUp() override {
        prepare = [](bhv::BehaviorGraph& graph) {
            auto machine = [&](const char* name) {
                auto* m = dynamic_cast<bhv::StateMachine*>(graph.CreateObject("StateMachine"));
                m->name = name;
                return m;
            };
            auto state = [&](bhv::StateMachine* m, const char* name, int32_t id,
                             bhv::Generator* generator) {
                auto* s = dynamic_cast<bhv::State*>(graph.CreateObject("State"));
                s->name = name;
                s->stateId = id;
                s->generator = generator;
                m->states.push_back(s);
                return s;
            };
            auto go = [&](bhv::State* from, const char* event, int32_t to) {
                auto* t = dynamic_cast<bhv::Transition*>(graph.CreateObject("Transition"));
                t->event = graph.AppendEventName(event);
                t->toStateId = to;
                t->duration = 0.0f;
                from->transitions.push_back(t);
            };
            bhv::StateMachine* r = machine("R");
            bhv::StateMachine* a = machine("A");
            bhv::StateMachine* b = machine("B");
            state(b, "Leaf", 0, nullptr);
            bhv::StateMachine* c = machine("C");
            state(c, "Leaf", 0, nullptr);
            go(state(a, "D", 0, nullptr), "ToB", 1);
            go(state(a, "B", 1, b), "ToD", 0);
            go(state(r, "A", 0, a), "ToC", 1);
            go(state(r, "C", 1, c), "ToA", 0);
            graph.SetRoot(r);
        };
        entity = MakeEntity(700, 1.0f);
        animal = Make(entity.Get());
        maps.back()->Set(StringToken("BehaviorComponent"),
                         BehaviorComponentValue::MakeHandle(animal.Get()));
    }

    std::unique_ptr<BehaviorStateController> Create(const std::vector<MapPtr>& states) {
        MapPtr description = Controller(states);
        return controllers.Create(EntityHandle(entity.Get(), nullptr), *description, &table);
    }

    // One frame: the graph hears the event (when given) and steps, then the controller runs.
    RuleLog Frame(BehaviorStateController& controller, const char* event = nullptr) {
        if (event != nullptr) {
            EXPECT_TRUE(animal->SendEventByName(event));
        }
        Matrix44 world;
        Run(*animal, world, 1);
        rules.log.clear();
        controller.Execute();
        return rules.log;
    }

    LoggedRegistries rules;
    KRPropertyMap table;
    FileLookup files;
    StateListFactory lists{
        std::make_unique<ComparisonActionListBuilder>(&rules.actions, &rules.comparisons)};
    SubControllerFactory subs{&files, &lists};
    BehaviorStateControllerFactory controllers{&subs};
    KRIntrusivePointer<Entity> entity;
    KRIntrusivePointer<BehaviorComponent> animal;
};

TEST_F(BehaviorStates, NamesMakeATreeWithTheStatesAttachedByFullName) {
    std::unique_ptr<BehaviorStateController> controller =
        Create({State("R_A"), State("R_A_B"), State("Q_C")});
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetStateCount(), 3u);
    const NamedNodeTree* root = controller->GetTree().GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName().CStr(), "R");
    ASSERT_EQ(root->GetChildren().size(), 2u);
    const NamedNodeTree* a = root->GetChildren()[0].get();
    const NamedNodeTree* c = root->GetChildren()[1].get();
    EXPECT_STREQ(a->GetFullName().CStr(), "R_A");
    // "Q_C" lies under the root all the same, but its full name is not its name.
    EXPECT_STREQ(c->GetFullName().CStr(), "R_C");
    EXPECT_EQ(c->userData, nullptr);
    ASSERT_EQ(a->GetChildren().size(), 1u);
    const NamedNodeTree* b = a->GetChildren()[0].get();
    EXPECT_EQ(controller->GetTree().GetEnterOrder(),
              (std::vector<NamedNodeTree*>{const_cast<NamedNodeTree*>(a),
                                           const_cast<NamedNodeTree*>(b)}));
    EXPECT_EQ(controller->GetTree().GetExitOrder(),
              (std::vector<NamedNodeTree*>{const_cast<NamedNodeTree*>(b),
                                           const_cast<NamedNodeTree*>(a)}));
}

TEST_F(BehaviorStates, ParentsEnterFirstAndLeaveLast) {
    std::unique_ptr<BehaviorStateController> controller =
        Create({State("R_A_B"), State("R_A"), State("Q_C")});
    // The graph starts in A's D: A is entered, and updated from the next frame on.
    EXPECT_EQ(Frame(*controller), RuleLog{"!enterR_A"});
    EXPECT_EQ(Frame(*controller), RuleLog{"!updateR_A"});
    // Into B: entered this frame, A updated.
    EXPECT_EQ(Frame(*controller, "ToB"), (RuleLog{"!enterR_A_B", "!updateR_A"}));
    EXPECT_EQ(Frame(*controller), (RuleLog{"!updateR_A", "!updateR_A_B"}));
    // Out of A into C: the child leaves first; C has no state of its own ("Q_C" is elsewhere).
    EXPECT_EQ(Frame(*controller, "ToC"), (RuleLog{"!exitR_A_B", "!exitR_A"}));
    EXPECT_EQ(Frame(*controller), RuleLog{});
    // Back into A, which starts in D again.
    EXPECT_EQ(Frame(*controller, "ToA"), RuleLog{"!enterR_A"});
    EXPECT_EQ(Frame(*controller, "ToB"), (RuleLog{"!enterR_A_B", "!updateR_A"}));
    EXPECT_EQ(Frame(*controller, "ToD"), (RuleLog{"!exitR_A_B", "!updateR_A"}));
}

TEST_F(BehaviorStates, EnteringAgainRestartsTheCountdowns) {
    std::unique_ptr<BehaviorStateController> controller =
        Create({State("R_A"), State("R_A_B", nullptr, {CountDown("cd", 2), Act("fire")})});
    Frame(*controller);
    // Entering restarts the countdown (among the resets of all three lists).
    const RuleLog entered = Frame(*controller, "ToB");
    EXPECT_EQ(std::count(entered.begin(), entered.end(), "~cd"), 1);
    EXPECT_EQ(Frame(*controller), (RuleLog{"!updateR_A", "?cd"}));
    EXPECT_EQ(Frame(*controller), (RuleLog{"!updateR_A", "?cd", "!fire"}));
    Frame(*controller, "ToD");
    Frame(*controller, "ToB");
    EXPECT_EQ(Frame(*controller), (RuleLog{"!updateR_A", "?cd"}));
}

TEST_F(BehaviorStates, ParentDescriptionsRunFirstAndBadChainsAreCut) {
    RuleReports reports;
    files.files[UnicodeStringToken(u"shared.xml")] = Parent("Shared");
    // Two files that name each other.
    files.files[UnicodeStringToken(u"ping.xml")] = Parent("Ping", u"pong.xml");
    files.files[UnicodeStringToken(u"pong.xml")] = Parent("Pong", u"ping.xml");
    std::unique_ptr<BehaviorStateController> controller =
        Create({State("R_A", u"shared.xml"), State("R_A_B", u"ping.xml"),
                State("R_C", u"missing.xml"), State("R_X", u"missing.xml")});
    EXPECT_EQ(Frame(*controller), (RuleLog{"!enterShared", "!enterR_A"}));
    // ping's parent pong would have ping again: the chain ends at pong.
    EXPECT_EQ(Frame(*controller, "ToB"),
              (RuleLog{"!enterPong", "!enterPing", "!enterR_A_B", "!updateShared", "!updateR_A"}));
    // A missing file leaves the state without a parent.
    EXPECT_EQ(Frame(*controller, "ToC"), (RuleLog{"!exitPong", "!exitPing", "!exitR_A_B",
                                                  "!exitShared", "!exitR_A", "!enterR_C"}));
    // One report for the cycle, one for the missing file named twice.
    EXPECT_EQ(reports.texts.size(), 2u);
}

TEST_F(BehaviorStates, ALongChainOfParentsIsCutAtSixteen) {
    RuleReports reports;
    for (int i = 0; i < 20; ++i) {
        const std::u16string next = u"p" + std::u16string(1, char16_t(u'a' + i + 1)) + u".xml";
        files.files[UnicodeStringToken(
            (u"p" + std::u16string(1, char16_t(u'a' + i)) + u".xml").c_str())] =
            Parent(("P" + std::to_string(i)).c_str(), next.c_str());
    }
    std::unique_ptr<BehaviorStateController> controller = Create({State("R_A", u"pa.xml")});
    const RuleLog entered = Frame(*controller);
    ASSERT_EQ(entered.size(), 17u);
    EXPECT_EQ(entered.front(), "!enterP15");
    EXPECT_EQ(entered.back(), "!enterR_A");
    EXPECT_EQ(reports.texts.size(), 1u);
}

TEST_F(BehaviorStates, AnotherComponentOrNoStatesRunNothing) {
    // A description without sub-controllers has no tree.
    std::unique_ptr<BehaviorStateController> empty = Create({});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetTree().GetRoot(), nullptr);
    EXPECT_EQ(Frame(*empty), RuleLog{});
    // Elements that are not maps are skipped.
    RuleReports reports;
    MapPtr description = Controller({State("R_A")});
    VectorPtr subControllers;
    ASSERT_TRUE(
        KRPropertyMap::GetObjectRef(*description, StringToken("SubControllers"), subControllers));
    subControllers->AppendValue(KRPropertyType::StringToken,
                                StringTokenValue::Create(StringToken("stray")));
    // An animal whose component is not the game's own.
    KRIntrusivePointer<Entity> other = MakeEntity(701, 1.0f);
    KRIntrusivePointer<LoggedGraph> graph(new LoggedGraph(rules.log));
    maps.back()->Set(StringToken("BehaviorComponent"),
                     BehaviorComponentValue::MakeHandle(graph.Get()));
    std::unique_ptr<BehaviorStateController> controller =
        controllers.Create(EntityHandle(other.Get(), nullptr), *description, &table);
    EXPECT_EQ(controller->GetStateCount(), 1u);
    EXPECT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(Frame(*controller), RuleLog{});
}

// A requester that counts what it is asked.
class CountingRequester final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return {};
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t mode) override {
        ++asked;
        EXPECT_EQ(mode, kResourceLoadSynchronous);
        if (name == UnicodeStringToken(u"there.xml")) {
            return KRIntrusivePointer<IKRPropertyContainer>(new KRPropertyMap());
        }
        return {};
    }
    int asked = 0;
};

TEST(ResourceParentDescriptionLookup, LoadsEachFileOnce) {
    CountingRequester files;
    ResourceParentDescriptionLookup lookup(&files);
    IKRPropertyContainer* there = lookup.Find(UnicodeStringToken(u"there.xml"));
    ASSERT_NE(there, nullptr);
    EXPECT_EQ(lookup.Find(UnicodeStringToken(u"there.xml")), there);
    EXPECT_EQ(lookup.Find(UnicodeStringToken(u"gone.xml")), nullptr);
    EXPECT_EQ(lookup.Find(UnicodeStringToken(u"gone.xml")), nullptr);
    EXPECT_EQ(files.asked, 2);
    ResourceParentDescriptionLookup none(nullptr);
    EXPECT_EQ(none.Find(UnicodeStringToken(u"there.xml")), nullptr);
}

} // namespace
