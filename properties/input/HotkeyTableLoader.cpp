/*
 * Turns a hotkey document into table entries. Load obtains the resource and its root, then
 * ReadEntries resolves the attributes of each entry to codes and asks the factory for a handler
 * per child node. The table takes references of its own, so nothing here has to outlive the load.
 */
#include "properties/input/HotkeyTableLoader.h"

#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/IResourceRequester.h"
#include "properties/input/HotkeyTable.h"
#include "properties/input/InputHandlerFactory.h"

namespace {

const StringToken kTokenKey("key");
const StringToken kTokenButton("button");

} // namespace

HotkeyTableLoader::HotkeyTableLoader(IResourceRequester& resources, InputHandlerFactory& factory)
    : m_resources(resources), m_factory(factory) {}

HotkeyTableLoader::~HotkeyTableLoader() = default;

bool HotkeyTableLoader::Load(HotkeyTable& table, const UnicodeStringToken& path) {
    // The root below is a plain pointer obtained from this resource, so the reference is held
    // until ReadEntries has returned.
    const KRIntrusivePointer<IXMLResource> resource = m_resources.RequestXML(path, true);
    if (!resource) {
        return false;
    }
    const KRUXMLElement* root = resource->GetRootElement();
    if (root == nullptr) {
        return false;
    }
    ReadEntries(table, *root);
    return true;
}

void HotkeyTableLoader::ReadEntries(HotkeyTable& table, const KRUXMLElement& root) {
    const StringToken none;
    for (const KRUXMLNode* node = root.FirstChild(); node != nullptr; node = node->NextSibling()) {
        // Entries are told apart by their attributes only, never by their element names.
        const KRUXMLElement* entry = node->ToElement();
        if (entry == nullptr) {
            continue;
        }
        // An empty attribute reads as absent, so key="" binds nothing.
        const StringToken keyName = entry->TokenAttribute(kTokenKey, none);
        const StringToken buttonName = entry->TokenAttribute(kTokenButton, none);
        // An absent attribute is settled here, so the converter is never asked for the code of an
        // empty name.
        const int32_t key =
            keyName.IsEmpty() ? InputKeyConverter::kNoKey : m_keys.GetValue(keyName);
        const int32_t button =
            buttonName.IsEmpty() ? InputKeyConverter::kNoKey : m_keys.GetValue(buttonName);
        // One code is enough to go on; with neither, the handlers would have no place in the
        // table, so the factory is not asked to make them.
        if (key == InputKeyConverter::kNoKey && button == InputKeyConverter::kNoKey) {
            continue;
        }
        for (const KRUXMLNode* child = entry->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            // An entry with both attributes shares one handler object between its two codes, so
            // any state in the handler is common to both and the table's count grows by two.
            const KRIntrusivePointer<InputHandler> handler = m_factory.CreateHandler(*child);
            if (!handler) {
                continue;
            }
            if (key != InputKeyConverter::kNoKey) {
                table.Add(key, handler.Get());
            }
            if (button != InputKeyConverter::kNoKey) {
                table.Add(button, handler.Get());
            }
        }
    }
}
