#pragma once

#include <cstdint>

// Hands out ids, each once. Whoever persists the position is the implementation's affair.
class IIdSource {
public:
    IIdSource() = default;
    IIdSource(const IIdSource&) = delete;
    IIdSource& operator=(const IIdSource&) = delete;

    virtual uint32_t NextId() = 0;

protected:
    // Not deleted through this interface: the owner deletes the object it made.
    ~IIdSource() = default;
};
