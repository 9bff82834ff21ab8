#pragma once

#include "core/strings/KRUnicodeString.h"
#include "core/util/ConsoleCommand.h"

#include <vector>

// The console's fixed texts.
inline constexpr char16_t kConsoleHelpName[] = u"help";
inline constexpr char16_t kConsoleHelpText[] = u"help <commandname>";
inline constexpr char16_t kConsoleNoHandlerText[] = u"No handler was found for ";
inline constexpr char16_t kConsoleNoHelpText[] = u"No help found for ";

// The named commands of the developer console. Names are case-sensitive and kept sorted in
// UTF-16 code-unit order; the registry itself answers "help".
class ConsoleRegistry : public ConsoleCommand {
public:
    ConsoleRegistry();
    ConsoleRegistry(const ConsoleRegistry&) = delete;
    ConsoleRegistry& operator=(const ConsoleRegistry&) = delete;
    // Handlers are not deleted: they unregister themselves when they go.
    ~ConsoleRegistry() override;

    // False, keeping the first handler, when the name is taken; false for a null handler.
    bool Register(const KRUnicodeString& name, ConsoleCommand* handler,
                  const KRUnicodeString& help);
    // False, keeping the entry, when the name is not registered or belongs to another handler.
    bool Unregister(const KRUnicodeString& name, const ConsoleCommand* handler);
    // False when nothing is registered under the line's command name; otherwise the handler
    // answers into reply.
    bool Dispatch(const ConsoleCommandLine& line, KRUnicodeString& reply);
    // The command's help text, or "No help found for <name>".
    void GetHelp(const KRUnicodeString& name, KRUnicodeString& reply) const;
    bool IsRegistered(const KRUnicodeString& name) const;
    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }

    // "help <name>" answers that command's help; "help" alone answers its own.
    void Execute(const ConsoleCommandLine& line, KRUnicodeString& reply) override;

private:
    struct Entry {
        KRUnicodeString name;
        KRUnicodeString help;
        ConsoleCommand* handler = nullptr;
    };

    const Entry* Find(const KRUnicodeString& name) const;

    std::vector<Entry> m_entries;
};
