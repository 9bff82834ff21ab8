#pragma once

#include "properties/enums/InputKeyConverter.h"

class HotkeyTable;
class IResourceRequester;
class InputHandlerFactory;
class KRUXMLElement;
class UnicodeStringToken;

// Reads one hotkey file into a HotkeyTable. Every child element of the root is one entry:
// its "key" and "button" attributes name the codes (InputKeyConverter), and each of its child
// nodes is made into a handler by the input system's factory and stored under both codes.
// Short-lived: the input system makes one per file. Main thread only.
class HotkeyTableLoader {
public:
    HotkeyTableLoader(IResourceRequester& resources, InputHandlerFactory& factory);
    HotkeyTableLoader(const HotkeyTableLoader&) = delete;
    HotkeyTableLoader& operator=(const HotkeyTableLoader&) = delete;
    ~HotkeyTableLoader();

    // Requests the file as an "xml" resource, loaded at once, and reads its root into the
    // table. False, with the table unchanged, when the file cannot be had or has no root.
    bool Load(HotkeyTable& table, const UnicodeStringToken& path);

    // Adds the entries below root to the table, in document order.
    void ReadEntries(HotkeyTable& table, const KRUXMLElement& root);

private:
    IResourceRequester& m_resources;
    InputKeyConverter m_keys;
    InputHandlerFactory& m_factory;
};
