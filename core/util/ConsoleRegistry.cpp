/*
 * Keeps console commands in a vector sorted by name and runs the one a parsed line asks for.
 * Lookups go through Find, a binary search, so entries may only be inserted at their sorted place.
 * The registry is itself a command: "help" reaches Execute through Dispatch like any other.
 */
#include "core/util/ConsoleRegistry.h"

#include "core/util/ConsoleCommandLine.h"

#include <algorithm>

ConsoleRegistry::ConsoleRegistry() {
    Register(kConsoleHelpName, this, kConsoleHelpText);
}

ConsoleRegistry::~ConsoleRegistry() = default;

// The result points into m_entries and is invalid as soon as a command is registered or
// unregistered.
const ConsoleRegistry::Entry* ConsoleRegistry::Find(const KRUnicodeString& name) const {
    const auto at = std::lower_bound(
        m_entries.begin(), m_entries.end(), name,
        [](const Entry& entry, const KRUnicodeString& key) { return entry.name.Less(key); });
    return (at != m_entries.end() && at->name.SameText(name)) ? &*at : nullptr;
}

bool ConsoleRegistry::Register(const KRUnicodeString& name, ConsoleCommand* handler,
                               const KRUnicodeString& help) {
    if (handler == nullptr || Find(name) != nullptr) {
        return false;
    }
    const auto at = std::upper_bound(
        m_entries.begin(), m_entries.end(), name,
        [](const KRUnicodeString& key, const Entry& entry) { return key.Less(entry.name); });
    m_entries.insert(at, Entry{name, help, handler});
    return true;
}

bool ConsoleRegistry::Unregister(const KRUnicodeString& name, const ConsoleCommand* handler) {
    const Entry* found = Find(name);
    // Comparing the handler keeps an object whose own Register was refused from removing the
    // command of the one that holds the name.
    if (found == nullptr || found->handler != handler) {
        return false;
    }
    // The distance from the start of the array turns the pointer from Find into the iterator that
    // erase needs.
    m_entries.erase(m_entries.begin() + (found - m_entries.data()));
    return true;
}

bool ConsoleRegistry::Dispatch(const ConsoleCommandLine& line, KRUnicodeString& reply) {
    const Entry* found = Find(line.GetCommandName());
    if (found == nullptr) {
        return false;
    }
    // The handler may register or unregister commands while it runs: keep nothing of the entry.
    ConsoleCommand* handler = found->handler;
    handler->Execute(line, reply);
    return true;
}

void ConsoleRegistry::GetHelp(const KRUnicodeString& name, KRUnicodeString& reply) const {
    if (const Entry* found = Find(name)) {
        reply = found->help;
        return;
    }
    reply.AssignCString(kConsoleNoHelpText);
    reply.Append(name);
}

bool ConsoleRegistry::IsRegistered(const KRUnicodeString& name) const {
    return Find(name) != nullptr;
}

void ConsoleRegistry::Execute(const ConsoleCommandLine& line, KRUnicodeString& reply) {
    // Argument 0 is "help" itself. Because each space cuts, "help  x" with two spaces has an empty
    // argument 1 and asks for the help of the empty name, not of x.
    const KRUnicodeString* topic = line.GetArgument(1);
    GetHelp(topic != nullptr ? *topic : KRUnicodeString(kConsoleHelpName), reply);
}
