/*
 * Chooses by kind which message class to allocate for a type id and returns it as a raw pointer
 * for the caller to own. Null can mean either kind None or a failed allocation, and the pointer
 * alone does not tell which. Only the Bool, Int, Float and InterestType kinds use the initial
 * value; the others ignore it.
 */
#include "messages/TableMessageTypeModule.h"

#include "messages/AnimalMessages.h"
#include "messages/EntityMessages.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/SoundMessages.h"
#include "messages/TwoEntityMessage.h"
#include "messages/ValueMessages.h"

#include "core/strings/StringToken.h"

#include <new>

KRMessage* MakeMessagePrototype(MessagePrototypeKind kind, int32_t typeId, double initial) {
    switch (kind) {
    case MessagePrototypeKind::None:
        return nullptr;
    case MessagePrototypeKind::Plain:
        return new (std::nothrow) KRMessage(typeId);
    case MessagePrototypeKind::PropertyMap:
        return new (std::nothrow) KRPropertyMapMessage(typeId);
    case MessagePrototypeKind::Bool:
        // Nonzero means true, so 0.5 gives true here although the Int case would cut it to 0.
        return new (std::nothrow) BoolMessage(typeId, initial != 0.0);
    case MessagePrototypeKind::Int:
        // The cast truncates toward zero, so 2.9 becomes 2 and -2.9 becomes -2; the value has to
        // fit an int32_t, since the language leaves larger ones undefined.
        return new (std::nothrow) IntMessage(typeId, static_cast<int32_t>(initial));
    case MessagePrototypeKind::Float:
        return new (std::nothrow) FloatMessage(typeId, static_cast<float>(initial));
    case MessagePrototypeKind::StringToken:
        return new (std::nothrow) StringTokenMessage(typeId);
    case MessagePrototypeKind::UnicodeStringToken:
        return new (std::nothrow) UnicodeStringTokenMessage(typeId);
    case MessagePrototypeKind::Guid:
        return new (std::nothrow) GuidMessage(typeId);
    case MessagePrototypeKind::EntityHandle:
        return new (std::nothrow) EntityHandleMessage(typeId);
    case MessagePrototypeKind::TwoEntity:
        return new (std::nothrow) TwoEntityMessage(typeId);
    case MessagePrototypeKind::PlaySoundFromEntity:
        return new (std::nothrow) PlaySoundFromEntityMessage(typeId, nullptr);
    case MessagePrototypeKind::ObjectPointer:
        return new (std::nothrow) ObjectPointerMessage(typeId);
    case MessagePrototypeKind::EntityName:
        return new (std::nothrow) EntityNameMessage(typeId);
    case MessagePrototypeKind::InterestType:
        return new (std::nothrow) InterestTypeMessage(typeId, static_cast<int32_t>(initial));
    case MessagePrototypeKind::WorldTouched:
        return new (std::nothrow) WorldTouchedMessage(typeId);
    case MessagePrototypeKind::Gui:
        return new (std::nothrow) KRGUIMessage(typeId, StringToken(""));
    }
    // Reached only by a kind that has no case above, so a new enumerator yields no prototype until
    // it gets one.
    return nullptr;
}
