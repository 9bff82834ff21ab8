#pragma once

#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"

#include <vector>

// Where the game starts when it does not start in the front end: a setting (held in lower
// case) and, optionally, an instance of it (held as typed). Shared by the command line and
// StartPC.cfg.
class StartupLocation {
public:
    // The name is UTF-8; it is stored as UTF-16 in lower case.
    void SetSetting(const char* name);
    void SetInstance(const StringToken& instance);

    // Set when either name holds text.
    bool IsSet() const { return setting.HasText() || !instance.IsEmpty(); }

    UnicodeStringToken setting;
    StringToken instance;
};

// The options the game takes on its command line. Unknown tokens and options that lack their
// value are ignored without a word, so a launcher or a shortcut with extra arguments never
// keeps the game from starting.
class CommandLine {
public:
    CommandLine() = default;
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;
    ~CommandLine();

    // Splits at every blank: quotes mean nothing, and two blanks in a row give an empty token.
    void ParseText(const KRString& text);
    void Parse(const std::vector<KRString>& tokens);

    KRString automationName; // lower case; empty unless -automate took a name
    bool automate = false;
    bool autoplay = false;
    bool memoryIntegrity = false;
    StartupLocation startupLocation;
};
