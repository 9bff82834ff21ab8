#pragma once

#include "core/platform/ICopyDataHandler.h"

class ConsoleRegistry;

// Answers console requests from other programs: parses the line and dispatches it through the
// registry. While it lives it is the platform layer's copy-data handler.
class ConsoleExecutor final : public ICopyDataHandler {
public:
    explicit ConsoleExecutor(ConsoleRegistry* registry);
    ConsoleExecutor(const ConsoleExecutor&) = delete;
    ConsoleExecutor& operator=(const ConsoleExecutor&) = delete;
    // Puts the default handler back, unless another executor has taken over since.
    ~ConsoleExecutor() override;

    // The line is the text up to its first NUL, never more than length units. The reply is
    // the handler's answer or "No handler was found for <command>", cut to capacity - 1 units
    // and always terminated (nothing is written when capacity is 0).
    void Handle(const char16_t* request, uint32_t length, char16_t* reply,
                uint32_t replyCapacity) override;

private:
    ConsoleRegistry* m_registry;
};
