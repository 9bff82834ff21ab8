/*
 * Turns a fixed table of rows into message types and factory prototypes; the type pass writes each
 * id through its row's global, and the prototype pass reads it back, so types go first.
 */
#include "messages/TableMessageTypeModule.h"

#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"

void TableMessageTypeModule::RegisterTypes(KRMessageTypeRegistry& registry) {
    m_typesRegistered = 1;
    // Set before the loop so that registration starts from this module's base.
    registry.SetNextId(m_base);
    for (size_t i = 0; i < m_rowCount; ++i) {
        *m_rows[i].global = registry.Register(StringToken(m_rows[i].name));
    }
}

void TableMessageTypeModule::RegisterPrototypes(KRMessageFactory& factory) {
    m_prototypesRegistered = 1;
    for (size_t i = 0; i < m_rowCount; ++i) {
        const MessageTypeRow& row = m_rows[i];
        // Before RegisterTypes the global is still 0, which names no message.
        if (row.prototype == MessagePrototypeKind::None || *row.global == 0) {
            continue;
        }
        KRMessage* prototype = MakeMessagePrototype(row.prototype, *row.global, row.initial);
        // A failed allocation leaves the name with its id but no prototype.
        if (prototype != nullptr) {
            factory.RegisterPrototype(*row.global, prototype);
        }
    }
}
