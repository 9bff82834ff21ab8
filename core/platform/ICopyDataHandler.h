#pragma once

#include <cstdint>

// Answers requests that another program sends to the game over the console channel.
class ICopyDataHandler {
public:
    virtual ~ICopyDataHandler() = default;

    // request: UTF-16, `length` code units, not necessarily terminated. reply: a buffer of
    // `replyCapacity` code units (at least 1) to fill with a terminated text.
    virtual void Handle(const char16_t* request, uint32_t length, char16_t* reply,
                        uint32_t replyCapacity) = 0;
};

// The handler the channel calls; never null.
ICopyDataHandler* GetCopyDataHandler();
// Null installs the built-in handler again, which answers with the empty text.
void SetCopyDataHandler(ICopyDataHandler* handler);
void ResetCopyDataHandler();
