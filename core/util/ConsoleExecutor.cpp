/*
 * Connects requests arriving through the platform layer's copy-data hook to the console registry
 * and copies the answer into the caller's buffer.
 */
#include "core/util/ConsoleExecutor.h"

#include "core/strings/KRUnicodeString.h"
#include "core/util/ConsoleCommandLine.h"
#include "core/util/ConsoleRegistry.h"

#include <algorithm>

ConsoleExecutor::ConsoleExecutor(ConsoleRegistry* registry) : m_registry(registry) {
    SetCopyDataHandler(this);
}

ConsoleExecutor::~ConsoleExecutor() {
    if (GetCopyDataHandler() == this) {
        ResetCopyDataHandler();
    }
}

void ConsoleExecutor::Handle(const char16_t* request, uint32_t length, char16_t* reply,
                             uint32_t replyCapacity) {
    // The request comes from another program: it need not be terminated.
    uint32_t units = 0;
    if (request != nullptr) {
        while (units < length && request[units] != 0) {
            ++units;
        }
    }
    // The copy has its own terminator, which Parse needs because it takes no length.
    const KRUnicodeString text(request != nullptr ? request : u"", units);
    ConsoleCommandLine line;
    line.Parse(text.CStr());

    KRUnicodeString answer(u"");
    if (m_registry == nullptr || !m_registry->Dispatch(line, answer)) {
        answer.AssignCString(kConsoleNoHandlerText);
        answer.Append(line.GetCommandName());
    }
    // Tested after the dispatch, so a command still runs when nobody wants its answer. It also
    // keeps replyCapacity - 1 from wrapping at 0.
    if (reply == nullptr || replyCapacity == 0) {
        return;
    }
    // One unit is kept for the terminator: with a capacity of 10, a longer answer is cut to 9
    // units, or to 8 if the ninth opens a surrogate pair.
    uint32_t count = std::min(answer.GetLength(), replyCapacity - 1);
    // A cut between the halves of a surrogate pair would hand the tool half a character.
    if (count < answer.GetLength() && count > 0 && answer.CStr()[count - 1] >= 0xD800 &&
        answer.CStr()[count - 1] <= 0xDBFF) {
        --count;
    }
    std::copy(answer.CStr(), answer.CStr() + count, reply);
    reply[count] = 0;
}
