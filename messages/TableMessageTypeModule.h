#pragma once

#include "messages/MessageTypeModule.h"

#include <cstddef>
#include <cstdint>

class KRMessage;

// The class of the prototype that a name registers, deciding what the factory makes of it.
enum class MessagePrototypeKind : uint8_t {
    None, // data cannot make the message; code builds it with the class its receivers expect
    Plain,
    PropertyMap,
    Bool,
    Int,
    Float,
    StringToken,
    UnicodeStringToken,
    Guid,
    EntityHandle,
    TwoEntity,
    PlaySoundFromEntity,
    ObjectPointer,
    EntityName,
    // The animal AI's own classes.
    InterestType,
    WorldTouched,
    // The user interface's own class.
    Gui,
};

// One name of a module: its text, its type-id global, its prototype and the prototype's
// initial value (bool, integer and interest-type prototypes take it converted; the others
// ignore it).
struct MessageTypeRow {
    const char* name;
    int32_t* global;
    MessagePrototypeKind prototype;
    double initial;
};

// A new prototype of the kind for the id (count 0); null for None or when memory runs out.
KRMessage* MakeMessagePrototype(MessagePrototypeKind kind, int32_t typeId, double initial);

// A module whose names and prototypes are a fixed table in registration order.
class TableMessageTypeModule : public MessageTypeModule {
public:
    TableMessageTypeModule(int32_t base, const MessageTypeRow* rows, size_t rowCount)
        : MessageTypeModule(base), m_rows(rows), m_rowCount(rowCount) {}

    void RegisterTypes(KRMessageTypeRegistry& registry) override;
    void RegisterPrototypes(KRMessageFactory& factory) override;

    const MessageTypeRow* GetRows() const { return m_rows; }
    size_t GetRowCount() const { return m_rowCount; }

private:
    const MessageTypeRow* m_rows;
    size_t m_rowCount;
};
