#pragma once

#include "core/refs/KRUResource.h"
#include "core/strings/StringToken.h"
#include "properties/enums/StringToEnumConverter.h"
#include "properties/xml/IMessageTypeNames.h"

#include <cstdint>

// The stand-ins both round-trip tests load and save the game's value types with.

// One message type: "Ping" is id 7.
class PingMessageNames final : public IMessageTypeNames {
public:
    int32_t FindIdByName(const StringToken& name) const override {
        return name == StringToken("Ping") ? 7 : 0;
    }
    const StringToken& FindNameById(int32_t id) const override {
        static const StringToken ping("Ping");
        return id == 7 ? ping : StringToken::Empty();
    }
};

class JumpDuckButtons final : public StringToEnumConverter {
public:
    JumpDuckButtons() {
        AddName("Jump", 3);
        AddName("Duck", 4);
    }
};

// A texture that is nothing but its name.
class NamedTexture final : public KRUResource {
public:
    explicit NamedTexture(const UnicodeStringToken& name) : KRUResource(name, 15) {}
};
