#pragma once

#include "core/util/ConsoleCommand.h"

class ConsoleRegistry;
class KRMessageManager;

// The developer console's "opengui -n <name>": opens a movie by its layout name.
class OpenGuiCommand final : public ConsoleCommand {
public:
    OpenGuiCommand(ConsoleRegistry* console, KRMessageManager* messages);
    ~OpenGuiCommand() override;
    OpenGuiCommand(const OpenGuiCommand&) = delete;
    OpenGuiCommand& operator=(const OpenGuiCommand&) = delete;

    void Execute(const ConsoleCommandLine& line, KRUnicodeString& reply) override;

private:
    ConsoleRegistry* m_console;
    KRMessageManager* m_messages;
};
