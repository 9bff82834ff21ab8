/*
 * Connects startup code to the data folder, the resource system, the setting manager and the debug
 * log through thin adapters, and creates message type modules. The lookups answer with false or
 * null if what they need is not there. The log sink is the one adapter here that changes state of
 * its own between calls: Write leaves a line open and EndLine closes it.
 */
#include "boot/BootstrapStandIns.h"

#include "app/flow/SettingManager.h"
#include "core/refs/KRUResource.h"
#include "messages/AnimalMessageTypes.h"
#include "messages/GuiMessageTypes.h"
#include "messages/TableMessageTypeModule.h"
#include "properties/enums/KRUResourceType.h"
#include "render/system/RenderMessageTypes.h"
#include "resources/database/ResourceHandle.h"

#include <array>
#include <iterator>
#include <new>
#include <string>

bool BootstrapDataFolderPaths::ResolveWritablePath(const UnicodeStringToken& name,
                                                   KRUnicodeString& path) {
    const char16_t* text = name.CStr();
    if (text == nullptr || text[0] == 0 || text[0] == u'/' || text[0] == u'\\') {
        return false;
    }
    // A name from a data file never climbs out of the data folder.
    const KRUnicodeString whole(text);
    // Refuses two dots in a row anywhere, so a..b fails as well as a/../b. On refusal path is left
    // unchanged.
    if (whole.FindCString(u"..", 0, true) >= 0) {
        return false;
    }
    path = KRUnicodeString(kDataFolder);
    path.AppendChars(text);
    return true;
}

KRIntrusivePointer<KRUResource>
ResourceTextureRequester::RequestTexture(const UnicodeStringToken& name) {
    // The system is read through m_place on each call, so one that is set later is found.
    ResourceSystem* system = m_place != nullptr ? *m_place : nullptr;
    if (system == nullptr || name.IsEmpty()) {
        return nullptr;
    }
    ResourceHandle handle;
    system->Request(handle, name, true, KRUResourceType::Texture);
    // Null if the handle holds nothing or an object of another type. The returned pointer is built
    // before the handle goes out of scope.
    return KRIntrusivePointer<KRUResource>(dynamic_cast<KRUResource*>(handle.Get()));
}

SettingContent* SettingManagerAccess::GetCurrentSetting() {
    return m_manager != nullptr ? m_manager->GetSettingContent() : nullptr;
}

void DebugLogLineSink::Write(const char* text) {
    if (text == nullptr) {
        return;
    }
    // A text may hold several lines; each line break ends one line of the log.
    const char* start = text;
    // For a, two line breaks and b: writes a, ends the line, ends an empty line, then writes b and
    // leaves that line open.
    for (const char* c = text;; ++c) {
        if (*c != '\n' && *c != 0) {
            continue;
        }
        if (c != start) {
            const std::string piece(start, static_cast<size_t>(c - start));
            m_log->Write(piece.c_str());
            m_open = true;
        }
        if (*c == 0) {
            break;
        }
        m_log->EndLine();
        m_open = false;
        start = c + 1;
    }
}

void DebugLogLineSink::EndLine() {
    // Does nothing after a text that ended in a line break, so no extra blank line appears.
    if (m_open) {
        m_log->EndLine();
        m_open = false;
    }
}

MessageTypeModule* CreateGuiMessageTypes() {
    // Returns null if memory runs out, so the caller has to check.
    return new (std::nothrow) GuiMessageTypes();
}

MessageTypeModule* CreateAnimalMessageTypes() {
    return new (std::nothrow) AnimalMessageTypes();
}

MessageTypeModule* CreateRenderDebugMessageTypes() {
    return new RenderMessageTypes();
}
