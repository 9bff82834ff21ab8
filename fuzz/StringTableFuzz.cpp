// Reads the input as a string table of the interface's texts, then expands references to
// each of its names and to names of its own making through the localizer, so that whatever
// the checks let through is also looked up and translated.
#include "core/strings/StringToken.h"
#include "ui/GuiTypes.h"
#include "ui/KRUITextLocalizer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

class OneFile final : public IGuiResources {
public:
    OneFile(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const std::u16string&) override {
        return {};
    }
    bool RequestRaw(const std::u16string&, std::vector<uint8_t>& out) override {
        out = m_bytes;
        return true;
    }
    KRIntrusivePointer<KRURefCounted> RequestTexture(const std::u16string&) override { return {}; }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KRUIStringTable table;
    table.Load(data, size);
    OneFile file(data, size);
    static const StringToken language("US");
    KRUITextLocalizer localizer(nullptr, &file, &language, nullptr);
    localizer.AddTable(u"Fuzz.stb");
    // The entry names as the file spells them (up to 64), each referred to from a text.
    std::u16string text = u"{n}{id:}{x";
    const size_t names = size >= 4 ? std::min<size_t>(64, (size - 4) / 24) : 0;
    for (size_t i = 0; i < names; ++i) {
        text += u"{id:";
        for (size_t c = 0; c < 20 && data[4 + i * 24 + c] != 0; ++c) {
            text += static_cast<char16_t>(data[4 + i * 24 + c]);
        }
        text += u"}";
    }
    std::u16string out;
    localizer.Translate(text, out);
    return 0;
}
