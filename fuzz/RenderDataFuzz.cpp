// Reads the input as the renderer's XML data: every child of the root as a parameter
// translation, every "param" element as a material value, and an "objectLights" element as a
// light rig, which is then written out and read back.
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "render/lighting/LightRig.h"
#include "render/scene/MaterialLoader.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/ParamValue.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Drives one parsed document through three readers in turn: the root's direct children fill a
// translation table, a recursive walk tries each element below the root as a material value, and
// the light rig is loaded, sampled and saved. Input that a reader refuses is skipped or ends the
// run normally. A broken guarantee goes to Fail, which prints its reason and aborts so that the
// fuzzer records a crash.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Recurses into each child element whether or not it was read as a parameter, so nested ones are
// reached too; the depth follows the document's nesting.
void ReadParams(const KRUXMLNode& node) {
    for (const KRUXMLNode* child = node.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const KRUXMLElement* element = child->ToElement();
        if (element == nullptr) {
            continue;
        }
        const char* name = nullptr;
        const char* type = nullptr;
        const char* text = nullptr;
        if (ReadParamElement(*element, name, type, text)) {
            ParsedParamValue value;
            // The size is looked at only after a successful parse, while the texture path below is
            // resolved from the text either way.
            if (ParseParamValue(ParamValueTypeFromName(type), text, nullptr, value) &&
                value.size > sizeof value.bytes) {
                Fail("a parsed value overran its buffer");
            }
            ResolveMaterialTexturePath(u"stuff/materials/rock.krmat", text);
        }
        ReadParams(*child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The copy adds the terminating zero that Parse needs, as the fuzzer's bytes have none; a zero
    // byte inside the input ends the XML there.
    const std::string text(reinterpret_cast<const char*>(data), size);
    KRUXMLDocument document;
    if (!document.Parse(text.c_str())) {
        return 0;
    }
    const KRUXMLElement* root = document.FirstElement();
    if (root == nullptr) {
        return 0;
    }
    ParamTranslationTable table(UnicodeStringToken(u"fuzz.trn"));
    for (const KRUXMLNode* child = root->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        if (const KRUXMLElement* element = child->ToElement()) {
            ReadParamTranslation(*element, table, nullptr);
        }
    }
    ReadParams(*root);
    const KRUXMLNode* lights = root->FirstChildElement("objectLights");
    if (lights == nullptr || lights->ToElement() == nullptr) {
        return 0;
    }
    LightRigData rig;
    if (!rig.LoadFromXml(*lights->ToElement())) {
        return 0;
    }
    // Covers a time before zero, zero itself, a fraction and a huge value.
    for (float time : {-1.0f, 0.0f, 3.5f, 1e9f}) {
        rig.SetTime(time);
        for (size_t i = 0; i < rig.lights.size(); ++i) {
            const Vector3 d = rig.GetLightDirection(static_cast<int32_t>(i));
            if (std::isnan(d.x) || std::isnan(d.y) || std::isnan(d.z)) {
                Fail("a light direction became NaN");
            }
        }
    }
    KRUXMLDocument written;
    KRUXMLElement* out = KRUXMLElement::Create("objectLights");
    if (out == nullptr) {
        return 0;
    }
    written.LinkEndChild(out);
    rig.SaveToXml(*out);
    LightRigData again;
    // Reading back may give fewer times of day but not more: from three, two pass and four fail.
    if (!again.LoadFromXml(*out) || again.timesOfDay.size() > rig.timesOfDay.size()) {
        Fail("a written rig does not read back");
    }
    return 0;
}
