#include "app/CommandLine.h"

#include "core/strings/KRUnicodeString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Setting(const StartupLocation& location) {
    return location.setting.CStr();
}

struct CommandLineCase {
    const char* text;
    bool autoplay;
    bool automate;
    const char* automationName;
    bool memoryIntegrity;
    const char16_t* setting;
    const char* instance;
};

class CommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, SetsTheFieldsOfTheOptionsGiven) {
    const CommandLineCase& c = GetParam();
    CommandLine commandLine;
    commandLine.ParseText(KRString(c.text));

    EXPECT_EQ(commandLine.autoplay, c.autoplay);
    EXPECT_EQ(commandLine.automate, c.automate);
    EXPECT_STREQ(commandLine.automationName.CStr(), c.automationName);
    EXPECT_EQ(commandLine.memoryIntegrity, c.memoryIntegrity);
    EXPECT_EQ(Setting(commandLine.startupLocation), std::u16string(c.setting));
    EXPECT_STREQ(commandLine.startupLocation.instance.CStr(), c.instance);
    EXPECT_EQ(commandLine.startupLocation.IsSet(), c.setting[0] != 0 || c.instance[0] != '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTable,
    ::testing::Values(
        CommandLineCase{"", false, false, "", false, u"", ""},
        CommandLineCase{"-autoplay", true, false, "", false, u"", ""},
        // Options are compared after lower-casing the token.
        CommandLineCase{"-AUTOPLAY -MemoryIntegrity", true, false, "", true, u"", ""},
        CommandLineCase{"-AutoPlay", true, false, "", false, u"", ""},
        CommandLineCase{"-automate MyRun", false, true, "myrun", false, u"", ""},
        // A value option given last is ignored.
        CommandLineCase{"-automate", false, false, "", false, u"", ""},
        CommandLineCase{"-autoplay -startupsetting", true, false, "", false, u"", ""},
        CommandLineCase{"-startupinstance", false, false, "", false, u"", ""},
        // The setting is lower-cased, the instance kept as typed.
        CommandLineCase{"-startupsetting Zoo_A -startupinstance MyZoo", false, false, "", false,
                        u"zoo_a", "MyZoo"},
        // The taken value is skipped, even when it looks like an option.
        CommandLineCase{"-automate -autoplay", false, true, "-autoplay", false, u"", ""},
        // The last of a repeated option wins.
        CommandLineCase{"-automate First -automate Second", false, true, "second", false, u"", ""},
        CommandLineCase{"-startupsetting A -startupsetting B", false, false, "", false, u"b", ""},
        // Quotes mean nothing: the quoted name is split, its first half keeps the quote and
        // the second half is an unknown token.
        CommandLineCase{"-startupsetting \"Zoo A\"", false, false, "", false, u"\"zoo", ""},
        // Two blanks give an empty token, which is ignored; so are unknown tokens.
        CommandLineCase{"-autoplay  -memoryintegrity", true, false, "", true, u"", ""},
        CommandLineCase{"game.exe -window 1 -autoplay", true, false, "", false, u"", ""},
        // An empty token right after an option is still its value.
        CommandLineCase{"-automate  -autoplay", true, true, "", false, u"", ""},
        CommandLineCase{"-startupinstance Only", false, false, "", false, u"", "Only"}));

TEST(CommandLine, ParseTakesTokensAsGiven) {
    CommandLine commandLine;
    // Tokens from elsewhere may hold blanks; they are not split again.
    commandLine.Parse({KRString("-startupsetting"), KRString("Big Zoo"), KRString("-AUTOPLAY")});

    EXPECT_EQ(Setting(commandLine.startupLocation), u"big zoo");
    EXPECT_TRUE(commandLine.autoplay);
}

TEST(CommandLine, ATextWithoutBufferGivesNoTokens) {
    CommandLine commandLine;
    commandLine.ParseText(KRString());

    EXPECT_FALSE(commandLine.autoplay);
    EXPECT_FALSE(commandLine.startupLocation.IsSet());
}

TEST(StartupLocation, SettingIsWideAndLowerCaseAndInstanceReplacesThePrevious) {
    StartupLocation location;
    location.SetSetting("Zoo_G\xC3\xA4rten"); // UTF-8, decoded rather than widened byte by byte
    location.SetInstance(StringToken("First"));
    const StringToken second("Second");
    location.SetInstance(second);

    EXPECT_EQ(Setting(location), u"zoo_g\u00E4rten");
    EXPECT_EQ(location.instance, second);
    // The location holds one share of the token, the earlier one none.
    EXPECT_EQ(second.GetRefCount(), 2);
    EXPECT_EQ(StringToken("First").GetRefCount(), 1);
}

TEST(CommandLine, DestructionReleasesItsTokens) {
    const StringToken instance("ReleasedInstance");
    {
        CommandLine commandLine;
        commandLine.ParseText(KRString("-startupinstance ReleasedInstance"));
        EXPECT_EQ(instance.GetRefCount(), 2);
    }
    EXPECT_EQ(instance.GetRefCount(), 1);
}

} // namespace
