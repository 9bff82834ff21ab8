/*
 * Builds the message type modules for GUI, animal and render debug messages, and turns a relative
 * name into a path under the data folder. The GUI and animal modules take their names from .inc
 * lists and hand rows of a static NameTable to a TableMessageTypeModule. The rows are built once
 * and stay for the whole process, while each call returns a new module over them.
 */
#include "app/boot/BootstrapStandIns.h"

#include "messages/AnimalMessageTypes.h"
#include "messages/GuiMessageTypes.h"
#include "messages/TableMessageTypeModule.h"
#include "render/system/RenderMessageTypes.h"

#include <array>
#include <iterator>

namespace {

const char* const kGuiNames[] = {
#define AMV_MESSAGE_NAME(name) name,
#include "app/boot/GuiMessageNames.inc"
#undef AMV_MESSAGE_NAME
};
const char* const kAnimalNames[] = {
#define AMV_MESSAGE_NAME(name) name,
#include "app/boot/AnimalMessageNames.inc"
#undef AMV_MESSAGE_NAME
};
// A name added to or dropped from a list needs the matching kNameCount, or the build stops here.
static_assert(std::size(kGuiNames) == GuiMessageTypes::kNameCount);
static_assert(std::size(kAnimalNames) == AnimalMessageTypes::kNameCount);

// The ids of a names-only module, filled as it registers; the rows point into them.
template <size_t Count>
struct NameTable {
    explicit NameTable(const char* const* names) {
        for (size_t i = 0; i < Count; ++i) {
            // The row points at an id in this same object, so a copied table would still refer to
            // the first one's ids.
            rows[i] = MessageTypeRow{names[i], &ids[i], MessagePrototypeKind::None, 0};
        }
    }
    std::array<int32_t, Count> ids{};
    std::array<MessageTypeRow, Count> rows{};
};

} // namespace

bool BootstrapDataFolderPaths::ResolveWritablePath(const UnicodeStringToken& name,
                                                   KRUnicodeString& path) {
    const char16_t* text = name.CStr();
    if (text == nullptr || text[0] == 0 || text[0] == u'/' || text[0] == u'\\') {
        return false;
    }
    // A name from a data file never climbs out of the data folder.
    const KRUnicodeString whole(text);
    // Two dots in a row anywhere refuse the name, "a..b" as well as "../a", and path is left as it
    // was.
    if (whole.FindCString(u"..", 0, true) >= 0) {
        return false;
    }
    path = KRUnicodeString(kDataFolder);
    path.AppendChars(text);
    return true;
}

MessageTypeModule* CreateGuiMessageTypes() {
    static NameTable<std::size(kGuiNames)> table(kGuiNames);
    return new TableMessageTypeModule(GuiMessageTypes::kBase, table.rows.data(), table.rows.size());
}

MessageTypeModule* CreateAnimalMessageTypes() {
    static NameTable<std::size(kAnimalNames)> table(kAnimalNames);
    return new TableMessageTypeModule(AnimalMessageTypes::kBase, table.rows.data(),
                                      table.rows.size());
}

MessageTypeModule* CreateRenderDebugMessageTypes() {
    return new RenderMessageTypes();
}
