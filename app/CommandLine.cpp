/*
 * Turns the command line into startup fields. ParseText splits the text at spaces and passes the
 * pieces to Parse, which walks them once, ignoring the case of options and skipping unknown ones.
 * Fields whose option is absent are left untouched.
 */
#include "app/CommandLine.h"

#include "core/strings/KRUnicodeString.h"

// The setting is kept in lower case, while SetInstance takes its token as it is.
void StartupLocation::SetSetting(const char* name) {
    KRUnicodeString wide;
    wide.AssignNarrow(name);
    wide.ToLower();
    setting.AssignString(wide);
}

void StartupLocation::SetInstance(const StringToken& token) {
    instance = token;
}

CommandLine::~CommandLine() {
    startupLocation.instance.Release();
    startupLocation.setting.Release();
    automationName.Clear();
}

void CommandLine::ParseText(const KRString& text) {
    std::vector<KRString> tokens;
    KRString piece;
    piece.SplitKeepEmpty(text.GetData(), ' ', tokens, false);
    Parse(tokens);
}

void CommandLine::Parse(const std::vector<KRString>& tokens) {
    const size_t count = tokens.size();
    for (size_t i = 0; i < count; ++i) {
        KRString option(tokens[i]);
        option.ToLower();
        const bool hasValue = i + 1 < count;
        if (option.Equals("-autoplay")) {
            autoplay = true;
        } else if (option.Equals("-automate")) {
            if (hasValue) {
                // The increment uses up the value, whatever it looks like: "-automate -autoplay"
                // sets the name to "-autoplay" and leaves autoplay alone. As the last token,
                // "-automate" does nothing.
                automationName = tokens[++i];
                automationName.ToLower();
                automate = true;
            }
        } else if (option.Equals("-memoryintegrity")) {
            memoryIntegrity = true;
        } else if (option.Equals("-startupsetting")) {
            if (hasValue) {
                startupLocation.SetSetting(tokens[++i].CStr());
            }
        } else if (option.Equals("-startupinstance")) {
            if (hasValue) {
                startupLocation.SetInstance(StringToken(tokens[++i]));
            }
        }
    }
}
