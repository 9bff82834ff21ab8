/*
 * Ties the console word "opengui" to the message that opens a movie. Construction registers the
 * object with the console and destruction unregisters it, so the console has to outlive the
 * command. Execute turns the -n option into a StringToken and sends it in an OpenGUI message; it
 * loads nothing itself.
 */
#include "ui/OpenGuiCommand.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/ConsoleCommandLine.h"
#include "core/util/ConsoleRegistry.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "ui/GuiProperties.h"

#include <string>

namespace {

const char16_t kCommandName[] = u"opengui";
const char16_t kCommandHelp[] =
    u"(opengui -n <NameOfGUILayout>):opengui is used to load and display a game GUI by name.";
const char16_t kMissingName[] = u"You need to specify the name of GUI layout to open.";

} // namespace

OpenGuiCommand::OpenGuiCommand(ConsoleRegistry* console, KRMessageManager* messages)
    : m_console(console), m_messages(messages) {
    if (m_console != nullptr) {
        m_console->Register(KRUnicodeString(kCommandName), this, KRUnicodeString(kCommandHelp));
    }
}

OpenGuiCommand::~OpenGuiCommand() {
    if (m_console != nullptr) {
        m_console->Unregister(KRUnicodeString(kCommandName), this);
    }
}

void OpenGuiCommand::Execute(const ConsoleCommandLine& line, KRUnicodeString& reply) {
    // Another command's name leaves the reply untouched.
    if (line.GetCommandName().Compare(kCommandName) != 0) {
        return;
    }
    KRUnicodeString name;
    if (!line.GetOption(u"n", name)) {
        reply = KRUnicodeString(kMissingName);
        return;
    }
    if (m_messages == nullptr) {
        return;
    }
    const std::u16string wide(name.CStr(), name.GetLength());
    // The intrusive pointer holds the message across Send. Narrow's temporary string lasts until
    // the full expression ends, so the token is built from live characters.
    KRIntrusivePointer<KRMessage> message(
        new KRGUIMessage(MsgType::OpenGUI, StringToken(gui_props::Narrow(wide).c_str())));
    m_messages->Send(message.Get());
}
