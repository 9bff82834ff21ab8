#pragma once

#include "core/strings/KRUnicodeString.h"

#include <cstdint>
#include <vector>

// One console request split into its arguments (the first is the command name) and its dash
// options. "cmd -n Name -v" has the arguments cmd, -n, Name and -v, the option n with the
// value Name and the option v with the empty value.
class ConsoleCommandLine {
public:
    struct Option {
        KRUnicodeString name;
        KRUnicodeString value;
    };

    // Pieces are cut at every single space, so two spaces give an empty argument and double
    // quotes mean nothing; a line always has at least one argument. A null text parses as the
    // empty line. Whatever an earlier Parse held is replaced.
    void Parse(const char16_t* text);

    const KRUnicodeString& GetLine() const { return m_line; }
    // The first argument; Parse has always made one.
    const KRUnicodeString& GetCommandName() const;
    uint32_t GetArgumentCount() const { return static_cast<uint32_t>(m_arguments.size()); }
    // Null for an index at or beyond the count.
    const KRUnicodeString* GetArgument(uint32_t index) const;
    // True and the value when the option was given; value untouched otherwise.
    bool GetOption(const char16_t* name, KRUnicodeString& value) const;
    // Sorted by name, one per name.
    const std::vector<Option>& GetOptions() const { return m_options; }

private:
    // A later option of the same name wins.
    void SetOption(const KRUnicodeString& name, const KRUnicodeString& value);

    KRUnicodeString m_line;
    std::vector<KRUnicodeString> m_arguments;
    std::vector<Option> m_options;
};
