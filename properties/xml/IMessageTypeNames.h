#pragma once

#include <cstdint>

class StringToken;

// Message names and ids as the message type registry knows them; the message library sits
// above this one, so its registry reaches the loaders through this interface.
class IMessageTypeNames {
public:
    virtual ~IMessageTypeNames() = default;

    // 0 for a name that is not registered.
    virtual int32_t FindIdByName(const StringToken& name) const = 0;
    // The empty token for an id that is not registered.
    virtual const StringToken& FindNameById(int32_t id) const = 0;
};
