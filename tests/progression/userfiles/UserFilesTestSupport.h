#pragma once

#include "TempFolder.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "progression/userfiles/UserFileFormat.h"
#include "progression/userfiles/UserStorage.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/schema/PropertyKeySchema.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The game's key schema, built once for the program.
inline const PropertyKeySchema& GameSchema() {
    static const std::unique_ptr<PropertyKeySchema> schema = PropertyKeySchema::Build();
    return *schema;
}

// The error dialog's requests.
class ErrorRequests final : public KRUListener {
public:
    explicit ErrorRequests(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::ErrorMessageActivate, this);
    }
    void OnMessage(KRMessage* message) override {
        ++count;
        if (message->IsPropertyMapMessage()) {
            last = KRIntrusivePointer<KRPropertyMap>(
                static_cast<KRPropertyMapMessage*>(message)->CopyPayload());
        }
    }
    int count = 0;
    KRIntrusivePointer<KRPropertyMap> last;
};

// A part of the game with one number in the save ("IntValue"); remembers how it was loaded.
class NumberTarget final : public ISaveStateTarget {
public:
    void LoadState(IKRPropertyContainer& map, int32_t fileVersion) override {
        ++loads;
        lastVersion = fileVersion;
        const int32_t* saved = map.GetValueOrDefault<int32_t>(StringToken("IntValue"), nullptr);
        value = saved != nullptr ? *saved : 0;
    }
    void SaveState(IKRPropertyContainer& map) override {
        KRPropertyMap::SetInt(map, StringToken("IntValue"), value);
    }
    int32_t value = 0;
    int32_t loads = 0;
    int32_t lastVersion = -1;
};

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Little-endian pieces of a hand-made file.
inline void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

inline void PutText(std::vector<uint8_t>& out, const char* text) {
    while (*text != 0) {
        out.push_back(static_cast<uint8_t>(*text++));
    }
}
