#include "core/util/ConsoleCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::u16string Text(const KRUnicodeString& text) {
    return std::u16string(text.CStr(), text.GetLength());
}

struct ParseCase {
    std::u16string line;
    std::vector<std::u16string> arguments;
    std::vector<std::pair<std::u16string, std::u16string>> options; // sorted by name
};

TEST(ConsoleCommandLine, SplitsArgumentsAndOptions) {
    const std::vector<ParseCase> cases = {
        {u"cmd -n Name -v", {u"cmd", u"-n", u"Name", u"-v"}, {{u"n", u"Name"}, {u"v", u""}}},
        // The next argument begins with '-': no value.
        {u"cmd -a -b", {u"cmd", u"-a", u"-b"}, {{u"a", u""}, {u"b", u""}}},
        // Two spaces make an empty argument; a trailing space an empty last one.
        {u"cmd  x", {u"cmd", u"", u"x"}, {}},
        {u"cmd x ", {u"cmd", u"x", u""}, {}},
        {u"", {u""}, {}},
        // Quotes are plain characters.
        {u"cmd -n \"a b\"", {u"cmd", u"-n", u"\"a", u"b\""}, {{u"n", u"\"a"}}},
        // The empty argument after an option is its value; a later option of the same name
        // wins; options are sorted by name.
        {u"cmd -z  -a 1 -z 2",
         {u"cmd", u"-z", u"", u"-a", u"1", u"-z", u"2"},
         {{u"a", u"1"}, {u"z", u"2"}}},
        // The command name itself is never an option.
        {u"-x 1", {u"-x", u"1"}, {}},
        // A lone dash is the option with the empty name.
        {u"cmd - v", {u"cmd", u"-", u"v"}, {{u"", u"v"}}},
        // Option names compare by code unit: upper case first.
        {u"cmd -b -B -a", {u"cmd", u"-b", u"-B", u"-a"}, {{u"B", u""}, {u"a", u""}, {u"b", u""}}},
    };
    for (const ParseCase& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.line.begin(), testCase.line.end()));
        ConsoleCommandLine line;
        line.Parse(testCase.line.c_str());
        EXPECT_EQ(Text(line.GetLine()), testCase.line);
        std::vector<std::u16string> arguments;
        for (uint32_t i = 0; i < line.GetArgumentCount(); ++i) {
            arguments.push_back(Text(*line.GetArgument(i)));
        }
        EXPECT_EQ(arguments, testCase.arguments);
        EXPECT_EQ(Text(line.GetCommandName()), testCase.arguments.front());
        std::vector<std::pair<std::u16string, std::u16string>> options;
        for (const ConsoleCommandLine::Option& option : line.GetOptions()) {
            options.emplace_back(Text(option.name), Text(option.value));
        }
        EXPECT_EQ(options, testCase.options);
    }
}

TEST(ConsoleCommandLine, GetOptionLeavesTheValueAloneWhenMissing) {
    ConsoleCommandLine line;
    line.Parse(u"opengui -n MainMenu -v");
    KRUnicodeString value(u"untouched");
    EXPECT_FALSE(line.GetOption(u"x", value));
    EXPECT_FALSE(line.GetOption(u"N", value));
    EXPECT_EQ(Text(value), u"untouched");
    ASSERT_TRUE(line.GetOption(u"n", value));
    EXPECT_EQ(Text(value), u"MainMenu");
    ASSERT_TRUE(line.GetOption(u"v", value));
    EXPECT_EQ(Text(value), u"");
    EXPECT_EQ(line.GetArgument(4), nullptr);

    // A lone dash is the option with the empty name, and asking for "" finds it.
    line.Parse(u"cmd - v");
    ASSERT_TRUE(line.GetOption(u"", value));
    EXPECT_EQ(Text(value), u"v");
}

TEST(ConsoleCommandLine, ParsingAgainReplacesEverything) {
    ConsoleCommandLine line;
    line.Parse(u"first -a 1 -b");
    line.Parse(u"second");
    EXPECT_EQ(Text(line.GetCommandName()), u"second");
    EXPECT_EQ(line.GetArgumentCount(), 1u);
    EXPECT_TRUE(line.GetOptions().empty());
    line.Parse(nullptr);
    EXPECT_EQ(line.GetArgumentCount(), 1u);
    EXPECT_EQ(Text(line.GetCommandName()), u"");
}

} // namespace
