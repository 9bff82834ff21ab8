/*
 * Splits a console line into arguments and collects the dash options among them. Parse fills the
 * argument list and passes each option to SetOption, which keeps the vector sorted by name and
 * free of duplicates. GetOption and SetOption both rely on that order, since FindOption searches
 * by halves.
 */
#include "core/util/ConsoleCommandLine.h"

#include "core/platform/SplitUnicode.h"

#include <algorithm>

namespace {

bool StartsWithDash(const KRUnicodeString& text) {
    return text.GetLength() > 0 && text.CStr()[0] == u'-';
}

// A template so that one search serves both the const lookup and the update, returning the
// matching kind of iterator. A miss gives end(), never the insertion point.
template <typename Options>
auto FindOption(Options& options, const KRUnicodeString& name) {
    const auto at =
        std::lower_bound(options.begin(), options.end(), name,
                         [](const ConsoleCommandLine::Option& option, const KRUnicodeString& key) {
                             return option.name.Less(key);
                         });
    return (at != options.end() && at->name.SameText(name)) ? at : options.end();
}

} // namespace

void ConsoleCommandLine::Parse(const char16_t* text) {
    m_line.AssignCString(text != nullptr ? text : u"");
    m_options.clear();
    SplitUnicode(m_arguments, m_line.CStr(), u' ', false);
    // Starts at 1 because the command name is not an option, even with a dash in front.
    for (size_t i = 1; i < m_arguments.size(); ++i) {
        const KRUnicodeString& argument = m_arguments[i];
        if (!StartsWithDash(argument)) {
            continue;
        }
        KRUnicodeString name = argument.Substring(1, argument.GetLength() - 1);
        if (!name.HasBuffer()) {
            // A lone dash names the empty option, found by "" like any other name.
            name.AssignCString(u"");
        }
        // The value stays an argument of its own and is looked at again as one.
        const bool hasValue = i + 1 < m_arguments.size() && !StartsWithDash(m_arguments[i + 1]);
        // In "cmd -a -b x", a gets the empty value and b gets x. A negative number cannot be a
        // value: "cmd -n -5" gives two options, n and 5, both empty.
        SetOption(name, hasValue ? m_arguments[i + 1] : KRUnicodeString(u""));
    }
}

const KRUnicodeString& ConsoleCommandLine::GetCommandName() const {
    static const KRUnicodeString kNone(u"");
    return m_arguments.empty() ? kNone : m_arguments.front();
}

// The pointer leads into the argument list, so it must not be kept across another Parse.
const KRUnicodeString* ConsoleCommandLine::GetArgument(uint32_t index) const {
    return index < m_arguments.size() ? &m_arguments[index] : nullptr;
}

bool ConsoleCommandLine::GetOption(const char16_t* name, KRUnicodeString& value) const {
    const KRUnicodeString key(name != nullptr ? name : u"");
    const auto found = FindOption(m_options, key);
    if (found == m_options.end()) {
        return false;
    }
    value = found->value;
    return true;
}

void ConsoleCommandLine::SetOption(const KRUnicodeString& name, const KRUnicodeString& value) {
    const auto found = FindOption(m_options, name);
    if (found != m_options.end()) {
        found->value = value;
        return;
    }
    // Inserting at the sorted place keeps the binary search in FindOption valid.
    const auto at = std::upper_bound(
        m_options.begin(), m_options.end(), name,
        [](const KRUnicodeString& key, const Option& option) { return key.Less(option.name); });
    m_options.insert(at, Option{name, value});
}
