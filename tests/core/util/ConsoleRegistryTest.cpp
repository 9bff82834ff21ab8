/*
 * Exercises a command registry through whole command lines: Send parses a text, dispatches it and
 * returns the reply. Stub commands answer with fixed texts, so the reply tells which handler ran,
 * and the lines they record tell what it was given. A help command is present without being
 * registered here. Register and Unregister are checked for who owns a name and for changes made
 * during a dispatch.
 */
#include "core/util/ConsoleRegistry.h"
#include "core/util/ConsoleCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string Text(const KRUnicodeString& text) {
    return std::u16string(text.CStr(), text.GetLength());
}

// Answers with a fixed text and remembers the lines it saw.
class ReplyCommand final : public ConsoleCommand {
public:
    explicit ReplyCommand(const char16_t* answer) : m_answer(answer) {}
    void Execute(const ConsoleCommandLine& line, KRUnicodeString& reply) override {
        seen.push_back(Text(line.GetLine()));
        reply.AssignCString(m_answer);
    }
    std::vector<std::u16string> seen;

private:
    // Kept as a pointer, not copied, so the text must outlive the command.
    const char16_t* m_answer;
};

// The reply starts empty, so an empty result for an unknown name also shows that no answer was
// written. Asking for help on an unknown topic still counts as dispatched, as the help command did
// answer.
std::u16string Send(ConsoleRegistry& registry, const char16_t* text, bool expectDispatched = true) {
    ConsoleCommandLine line;
    line.Parse(text);
    KRUnicodeString reply(u"");
    EXPECT_EQ(registry.Dispatch(line, reply), expectDispatched);
    return Text(reply);
}

constexpr char16_t kOpenGuiHelp[] =
    u"(opengui -n <NameOfGUILayout>):opengui is used to load and display a game GUI by name.";

TEST(ConsoleRegistry, HelpAnswersWithTheExactTexts) {
    ConsoleRegistry registry;
    ReplyCommand openGui(u"opened");
    ASSERT_TRUE(registry.Register(u"opengui", &openGui, kOpenGuiHelp));

    EXPECT_EQ(Send(registry, u"help opengui"), kOpenGuiHelp);
    EXPECT_EQ(Send(registry, u"help"), u"help <commandname>");
    EXPECT_EQ(Send(registry, u"help help"), u"help <commandname>");
    EXPECT_EQ(Send(registry, u"help nosuch"), u"No help found for nosuch");
    // "help " asks for the empty name.
    EXPECT_EQ(Send(registry, u"help "), u"No help found for ");
    // Names are case-sensitive, both as commands and as help topics.
    EXPECT_EQ(Send(registry, u"Help", false), u"");
    EXPECT_EQ(Send(registry, u"help OpenGui"), u"No help found for OpenGui");
    // Asking for help must not run the command itself.
    EXPECT_TRUE(openGui.seen.empty());
}

TEST(ConsoleRegistry, DispatchesByNameAmongManyCommands) {
    ConsoleRegistry registry;
    // Registered out of order, so that lookups depend on the sorting.
    const std::vector<std::u16string> names = {u"zoom", u"alpha",    u"Zeta", u"mid",
                                               u"a",    u"alphabet", u"m"};
    std::vector<ReplyCommand> commands;
    commands.reserve(names.size());
    for (const std::u16string& name : names) {
        commands.emplace_back(name.c_str());
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // The registry is given addresses into the vector, so they are taken after it has been
        // filled; growing it afterwards could move the commands and leave those pointers dangling.
        ASSERT_TRUE(registry.Register(names[i].c_str(), &commands[i], u"h"));
    }
    // One more than was registered here, as the built-in help counts too.
    EXPECT_EQ(registry.GetCount(), names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(Send(registry, (names[i] + u" -x 1").c_str()), names[i]);
        ASSERT_EQ(commands[i].seen.size(), 1u);
        EXPECT_EQ(commands[i].seen[0], names[i] + u" -x 1");
    }
    // "alph" begins two registered names, and "zeta" differs from "Zeta" in case alone; neither
    // may match.
    EXPECT_EQ(Send(registry, u"alph", false), u"");
    EXPECT_EQ(Send(registry, u"zeta", false), u"");
    EXPECT_EQ(Send(registry, u"", false), u"");
}

TEST(ConsoleRegistry, RegisterAndUnregisterKeepTheFirstOwner) {
    ConsoleRegistry registry;
    ReplyCommand first(u"first");
    ReplyCommand second(u"second");
    EXPECT_TRUE(registry.Register(u"cmd", &first, u"first help"));
    // A refused registration must leave the existing entry whole, both handler and help text, as
    // the two replies below confirm.
    EXPECT_FALSE(registry.Register(u"cmd", &second, u"second help"));
    EXPECT_FALSE(registry.Register(u"help", &second, u"mine"));
    EXPECT_FALSE(registry.Register(u"null", nullptr, u"no handler"));
    EXPECT_EQ(Send(registry, u"cmd"), u"first");
    EXPECT_EQ(Send(registry, u"help cmd"), u"first help");

    // Name and handler must both match, so one owner cannot remove the entry of another.
    EXPECT_FALSE(registry.Unregister(u"cmd", &second));
    EXPECT_FALSE(registry.Unregister(u"other", &first));
    EXPECT_TRUE(registry.IsRegistered(u"cmd"));
    EXPECT_TRUE(registry.Unregister(u"cmd", &first));
    EXPECT_FALSE(registry.IsRegistered(u"cmd"));
    EXPECT_EQ(Send(registry, u"cmd", false), u"");
    EXPECT_EQ(Send(registry, u"help cmd"), u"No help found for cmd");
    // The name is free again.
    EXPECT_TRUE(registry.Register(u"cmd", &second, u"second help"));
    EXPECT_EQ(Send(registry, u"cmd"), u"second");
}

// A command that goes away while it answers.
class OneShotCommand final : public ConsoleCommand {
public:
    explicit OneShotCommand(ConsoleRegistry& registry) : m_registry(registry) {}
    void Execute(const ConsoleCommandLine&, KRUnicodeString& reply) override {
        // The entry being dispatched goes away here and the next call may move others, so Dispatch
        // must not rely on its entry once Execute has been called.
        m_registry.Unregister(u"once", this);
        m_registry.Register(u"after", this, u"later");
        reply.AssignCString(u"done");
    }

private:
    ConsoleRegistry& m_registry;
};

TEST(ConsoleRegistry, HandlerMayChangeTheRegistryWhileItRuns) {
    ConsoleRegistry registry;
    OneShotCommand command(registry);
    ASSERT_TRUE(registry.Register(u"once", &command, u"one time"));
    EXPECT_EQ(Send(registry, u"once"), u"done");
    EXPECT_FALSE(registry.IsRegistered(u"once"));
    EXPECT_TRUE(registry.IsRegistered(u"after"));
}

} // namespace
