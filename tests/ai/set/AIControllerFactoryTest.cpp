/*
 * Builds controller sets through the full and the simple factory with recording doubles, then
 * steps each set to see which members were made and in what order they run. RecordingMembers is
 * passed to a factory twice, as the source of members and as the observer, so one object gathers
 * the calls, the description marks, the member count and the steps. The members and the container
 * write into its steps list by reference, so it has to outlive the set. Each test declares it
 * before the factory and the set, which are therefore destroyed first.
 */
#include "ai/set/AIControllerFactory.h"
#include "tests/ai/care/CareDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A member that notes its name each time it is stepped.
class NamedMember final : public KRController {
public:
    // The name is kept by value, but the step list stays a reference, so the list must live as
    // long as the member.
    NamedMember(std::string name, std::vector<std::string>& steps)
        : KRController(nullptr, 0), m_name(std::move(name)), m_steps(steps) {}
    void Update() override { m_steps.push_back(m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_steps;
};

// Steps its members in order, then its own needs.
class SteppedContainer final : public KRController {
public:
    // In the initializer the field and the parameter share the name members: the outer one is the
    // field, and the one being moved from is the parameter.
    SteppedContainer(std::vector<std::unique_ptr<KRController>> members,
                     std::vector<std::string>& steps)
        : KRController(nullptr, 0), members(std::move(members)), m_steps(steps) {}
    // Members are stepped without a null check, so the factory has to drop the members it could
    // not get before it hands over the vector. The "needs" entry comes after the loop, which lets
    // a test tell that the needs ran last.
    void Update() override {
        for (const auto& member : members) {
            member->Update();
        }
        m_steps.push_back("needs");
    }
    std::vector<std::unique_ptr<KRController>> members;

private:
    std::vector<std::string>& m_steps;
};

// Makes a named member for every step, except those the test leaves out; notes every call and
// the description each described member was given.
class RecordingMembers final : public IAISetMemberFactories, public IAISetObserver {
public:
    // The call is noted before the check against none, so a member that is left out still shows up
    // in calls.
    std::unique_ptr<KRController> Make(const char* name) {
        calls.emplace_back(name);
        if (none == name) {
            return nullptr;
        }
        return std::make_unique<NamedMember>(name, steps);
    }
    // The mark is read before the member is made. A map with Mark 4 gives "states=4", and a map
    // without the entry gives "states=-1", which tells an empty map from a wrong one.
    std::unique_ptr<KRController> Described(const char* name, IKRPropertyContainer& description) {
        const int32_t mark = rule_description::ReadInt(description, StringToken("Mark"), -1);
        marks.push_back(std::string(name) + "=" + std::to_string(mark));
        return Make(name);
    }
    // Members without a description of their own go straight to Make; the arguments are ignored
    // because the tests look at the name and its place in the order.
    std::unique_ptr<KRController> CreateSenses(KRMessageManager*, const EntityHandle&,
                                               IKRPropertyContainer*) override {
        return Make("senses");
    }
    // Takes a description besides the property table, so it goes through Described and leaves a
    // mark. Reactions and headlook do the same.
    std::unique_ptr<KRController> CreateBehaviorStates(KRMessageManager*, const EntityHandle&,
                                                       IKRPropertyContainer*,
                                                       IKRPropertyContainer& d) override {
        return Described("states", d);
    }
    std::unique_ptr<KRController> CreateToolWellPanel(KRMessageManager*, const EntityHandle&,
                                                      IKRPropertyContainer*) override {
        return Make("panel");
    }
    std::unique_ptr<KRController> CreateTrust(KRMessageManager*, const EntityHandle&,
                                              IKRPropertyContainer*) override {
        return Make("trust");
    }
    std::unique_ptr<KRController> CreateEnergy(KRMessageManager*, const EntityHandle&,
                                               IKRPropertyContainer*) override {
        return Make("energy");
    }
    std::unique_ptr<KRController> CreateVariableSetter(KRMessageManager*, const EntityHandle&,
                                                       IKRPropertyContainer*) override {
        return Make("variables");
    }
    std::unique_ptr<KRController> CreatePerformance(KRMessageManager*, const EntityHandle&,
                                                    IKRPropertyContainer*) override {
        return Make("performances");
    }
    std::unique_ptr<KRController> CreateReactions(KRMessageManager*, const EntityHandle&,
                                                  IKRPropertyContainer*,
                                                  IKRPropertyContainer& d) override {
        return Described("reactions", d);
    }
    std::unique_ptr<KRController> CreateHeadlook(KRMessageManager*, const EntityHandle&,
                                                 IKRPropertyContainer*,
                                                 IKRPropertyContainer& d) override {
        return Described("headlook", d);
    }
    std::unique_ptr<KRController> CreateMovement(KRMessageManager*, const EntityHandle&,
                                                 IKRPropertyContainer*) override {
        return Make("movement");
    }
    // Takes over the members and passes them on in the order received, which becomes the step
    // order. It does not go through Make, so none cannot suppress the container; owner and table
    // are kept for the test to compare.
    std::unique_ptr<KRController> CreateContainer(KRMessageManager*, uint32_t owner,
                                                  const EntityHandle&,
                                                  std::vector<std::unique_ptr<KRController>> m,
                                                  IKRPropertyContainer* table) override {
        calls.emplace_back("container");
        containerOwner = owner;
        containerTable = table;
        return std::make_unique<SteppedContainer>(std::move(m), steps);
    }
    // Adds one entry for each finished set, so the length of built shows how often the observer
    // was told and the entry how many members there were.
    void OnSetBuilt(const EntityHandle&, size_t members) override { built.push_back(members); }

    // Name of the single member for which Make returns null.
    std::string none;
    std::vector<std::string> calls;
    // One "name=mark" entry for each described member, in the order they were made.
    std::vector<std::string> marks;
    std::vector<std::string> steps;
    std::vector<size_t> built;
    uint32_t containerOwner = 0;
    IKRPropertyContainer* containerTable = nullptr;
};

// Gives a map that can be recognised later by its number, wherever the factory passes it.
KRIntrusivePointer<KRPropertyMap> Marked(int32_t mark) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetInt(*map, StringToken("Mark"), mark);
    return map;
}

// A controller description with the states map always and the two optional maps when asked.
KRIntrusivePointer<KRPropertyMap> Description(bool optional) {
    // The three entries carry the different marks 4, 10 and 11, so a member that is handed another
    // member's map shows up by its number.
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetMapValue(*map, StringToken("BehaviorControllerManagerDescription"),
                               Marked(4).Get());
    if (optional) {
        KRPropertyMap::SetMapValue(*map, StringToken("AttentionEventReactionControllerDescription"),
                                   Marked(10).Get());
        KRPropertyMap::SetMapValue(*map, StringToken("HeadlookControllerDescription"),
                                   Marked(11).Get());
    }
    return map;
}

// Create needs this entry: an animal without it gets no set, which the last test relies on by
// skipping this call.
void SetTable(TestAnimal& animal) {
    KRPropertyMap::SetMapValue(*animal.properties, StringToken("VariableTable"),
                               animal.table.Get());
}

// Runs both factories with and without the optional maps. The simple factory takes up the headlook
// map but leaves reactions out even when their map is present.
TEST(AIControllerFactory, BuildsAndStepsTheMembersInOrderWithTheNeedsLast) {
    struct Case {
        bool simple;
        bool optional;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {false,
         false,
         {"senses", "states", "panel", "trust", "energy", "variables", "performances", "movement",
          "needs"}},
        {false,
         true,
         {"senses", "states", "panel", "trust", "energy", "variables", "performances", "reactions",
          "headlook", "movement", "needs"}},
        {true, false, {"states", "needs"}},
        {true, true, {"states", "headlook", "needs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.simple ? "simple" : "full") + (c.optional ? ", both" : ""));
        TestAnimal animal(5);
        SetTable(animal);
        RecordingMembers members;
        // Both branches become a pointer to the base factory, so the rest of the loop is the same
        // for either kind. The 7 is the owner that has to reach the container.
        std::unique_ptr<AIControllerFactory> factory =
            c.simple ? std::make_unique<SimpleAIControllerFactory>(members, 7, &members)
                     : std::make_unique<AIControllerFactory>(members, 7, &members);
        // Create returns a raw pointer that the caller owns. The temporary description lives until
        // the end of this statement, so it is valid during Create but not afterwards.
        std::unique_ptr<KRController> set(
            factory->Create(nullptr, animal.Handle(), *Description(c.optional)));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(members.containerOwner, 7u);
        EXPECT_EQ(members.containerTable, animal.table.Get());
        ASSERT_EQ(members.built.size(), 1u);
        // The needs are stepped by the container and are not counted as a member: nine expected
        // steps in the first case mean eight members.
        EXPECT_EQ(members.built[0], c.steps.size() - 1);
        set->Update();
        EXPECT_EQ(members.steps, c.steps);
        // Each described member got its own map.
        for (const std::string& mark : members.marks) {
            // Splits at the equals sign: "reactions=10" gives the name "reactions" and the value
            // "10".
            const std::string name = mark.substr(0, mark.find('='));
            const std::string value = mark.substr(mark.find('=') + 1);
            EXPECT_EQ(value, name == "states" ? "4" : name == "reactions" ? "10" : "11");
        }
    }
}

// Entries of the wrong type count as absent, and a factory that returns null costs its own member
// without stopping the set.
TEST(AIControllerFactory, MissingOrOddEntriesLeaveMembersOut) {
    TestAnimal animal(5);
    SetTable(animal);
    RecordingMembers members;
    members.none = "trust";
    AIControllerFactory factory(members, 0, &members);
    // Neither optional entry is a map; the states get an empty map.
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRPropertyMap::SetInt(*description, StringToken("HeadlookControllerDescription"), 3);
    KRPropertyMap::SetFloat(*description,
                            StringToken("AttentionEventReactionControllerDescription"), 1.0f);
    std::unique_ptr<KRController> set(factory.Create(nullptr, animal.Handle(), *description));
    ASSERT_NE(set, nullptr);
    // A single mark shows that neither reactions nor headlook was asked for, and -1 shows that the
    // states member was still made, from a map without a Mark.
    EXPECT_EQ(members.marks, (std::vector<std::string>{"states=-1"}));
    ASSERT_EQ(members.built.size(), 1u);
    // Eight members without the optional two, less the trust that came back null, leave seven.
    EXPECT_EQ(members.built[0], 7u);
    set->Update();
    EXPECT_EQ(members.steps,
              (std::vector<std::string>{"senses", "states", "panel", "energy", "variables",
                                        "performances", "movement", "needs"}));
}

// Both tables are checked before the first member is asked for, so a failed Create leaves no calls
// and no observer entry, just one report.
TEST(AIControllerFactory, AnAnimalWithoutItsTablesGetsNoSet) {
    for (const bool tableOnly : {true, false}) {
        SCOPED_TRACE(tableOnly ? "no perception table" : "no variable table");
        TestAnimal animal(5);
        // The first round takes away the perception entry and sets the variable table. The second
        // leaves the perception entry alone and sets no variable table, so each round lacks
        // exactly one of them.
        if (tableOnly) {
            animal.properties->Remove(StringToken("PerceptionInfoContainer"));
            SetTable(animal);
        }
        RecordingMembers members;
        // Has to exist before Create runs to catch the line reported there.
        NeedsReports reports;
        AIControllerFactory factory(members, 0, &members);
        KRController* set = factory.Create(nullptr, animal.Handle(), *Description(true));
        EXPECT_EQ(set, nullptr);
        EXPECT_TRUE(members.calls.empty());
        EXPECT_TRUE(members.built.empty());
        ASSERT_EQ(reports.lines.size(), 1u);
        EXPECT_NE(reports.lines[0].find("Otter"), std::string::npos) << reports.lines[0];
    }
}

} // namespace
