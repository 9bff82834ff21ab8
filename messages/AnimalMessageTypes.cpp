/*
 * Expands the entries of AnimalMessageTypes.inc into one static table, which the constructor hands
 * to the base class together with the first id and which Rows and RowCount expose.
 */
#include "messages/AnimalMessageTypes.h"

#include "messages/MessageTypeIds.h"

#include <iterator>

namespace {

const MessageTypeRow kAnimalRows[] = {
#define AMV_MESSAGE_TYPE(name, prototype, initial)                                                 \
    {#name, &MsgType::name, MessagePrototypeKind::prototype, initial},
#include "messages/AnimalMessageTypes.inc"
#undef AMV_MESSAGE_TYPE
};
// Adding or removing an entry in the .inc stops the build until kNameCount is changed to match.
static_assert(std::size(kAnimalRows) == AnimalMessageTypes::kNameCount);

} // namespace

AnimalMessageTypes::AnimalMessageTypes()
    : TableMessageTypeModule(kBase, kAnimalRows, std::size(kAnimalRows)) {}

const MessageTypeRow* AnimalMessageTypes::Rows() {
    return kAnimalRows;
}

size_t AnimalMessageTypes::RowCount() {
    return std::size(kAnimalRows);
}
