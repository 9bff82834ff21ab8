#pragma once

#include <cstdint>

class KRMessageFactory;
class KRMessageTypeRegistry;

// One group of message names, numbered upward from the module's own base, with the
// prototypes that decide the class of messages made from data. Running a module again gives
// every name the same id and replaces every prototype.
class MessageTypeModule {
public:
    explicit MessageTypeModule(int32_t base) : m_base(base) {}
    virtual ~MessageTypeModule() = default;

    MessageTypeModule(const MessageTypeModule&) = delete;
    MessageTypeModule& operator=(const MessageTypeModule&) = delete;

    // Sets the registry's next id to the base, registers every name in order and fills each
    // name's type-id global.
    virtual void RegisterTypes(KRMessageTypeRegistry& registry) = 0;
    // Registers one prototype, built with the name's id, for every name that has one.
    virtual void RegisterPrototypes(KRMessageFactory& factory) = 0;

    int32_t GetBase() const { return m_base; }
    bool TypesRegistered() const { return m_typesRegistered != 0; }
    bool PrototypesRegistered() const { return m_prototypesRegistered != 0; }

protected:
    int32_t m_base;
    uint8_t m_typesRegistered = 0;
    uint8_t m_prototypesRegistered = 0;
};
