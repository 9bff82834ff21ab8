// The launcher's edit of the player's StartPC.cfg text: any bytes as the file, the three values
// it writes. A replacement changes nothing outside the value; a failed one changes nothing.
// The game's reader of the same file gives a window size the render device makes and keeps its
// SKU list within its bound.
#include "app/StartupConfig.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "launcher/GameConfig.h"
#include "properties/PropertyErrorSink.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// The reader's reports of values it does not take: counted, not printed.
class QuietReports final : public IPropertyErrorSink {
public:
    QuietReports() : m_previous(SetPropertyErrorSink(this)) {}
    ~QuietReports() override { SetPropertyErrorSink(m_previous); }
    QuietReports(const QuietReports&) = delete;
    QuietReports& operator=(const QuietReports&) = delete;
    void ReportPropertyError(const char*) override {}

private:
    IPropertyErrorSink* m_previous;
};

void CheckGameReader(const std::string& text) {
    if (text.find('\0') != std::string::npos) {
        return;
    }
    KRUXMLDocument document;
    if (!document.Parse(text.c_str())) {
        return;
    }
    const KRUXMLNode* root = document.FirstChildElement(StringToken("Config"));
    if (root == nullptr || root->ToElement() == nullptr) {
        return;
    }
    const QuietReports quiet;
    StartupConfig config;
    config.Parse(*root->ToElement());
    Check(config.width > 0 && config.width <= StartupConfig::kMaxDisplaySize);
    Check(config.height > 0 && config.height <= StartupConfig::kMaxDisplaySize);
    Check(config.GetSKUs().size() <= StartupConfig::kMaxSkus);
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
    CheckGameReader(original);
    return 0;
}
