// The launcher's edit of the player's StartPC.cfg text: any bytes as the file, the three values
// it writes. A replacement changes nothing outside the value; a failed one changes nothing.
#include "launcher/GameConfig.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string original(reinterpret_cast<const char*>(data), size);
    struct Edit {
        const char* element;
        const char* attribute;
        const char* value;
    };
    const Edit edits[] = {{"VideoConfig", "Width", "1280"},
                          {"VideoConfig", "Height", "1024"},
                          {"VideoMode", "mode", "windowed"}};
    for (const Edit& edit : edits) {
        std::string text = original;
        if (!ReplaceAttributeText(text, edit.element, edit.attribute, edit.value)) {
            Check(text == original);
            continue;
        }
        // The same prefix and suffix around one new value.
        size_t front = 0;
        while (front < text.size() && front < original.size() && text[front] == original[front]) {
            ++front;
        }
        size_t back = 0;
        while (back < text.size() - front && back < original.size() - front &&
               text[text.size() - 1 - back] == original[original.size() - 1 - back]) {
            ++back;
        }
        const std::string value = edit.value;
        Check(text.size() - front - back <= value.size());
        Check(text.find(value) != std::string::npos);
    }
    Check(LeadingNumber(original.c_str()) >= 0);
    return 0;
}
