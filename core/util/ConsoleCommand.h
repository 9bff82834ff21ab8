#pragma once

class ConsoleCommandLine;
class KRUnicodeString;

// A command of the developer console. Handlers register with the console registry and are
// never owned by it.
class ConsoleCommand {
public:
    virtual ~ConsoleCommand() = default;

    // Writes the answer to the line into reply (which starts empty).
    virtual void Execute(const ConsoleCommandLine& line, KRUnicodeString& reply) = 0;
};
