/*
 * Supplies the renderer's debugging names as a table that ties each one to its type-id global. The
 * class stays abstract, so a derived one must provide the prototype registration.
 */
#include "messages/RenderDebugMessageTypes.h"

#include "messages/MessageTypeIds.h"

#include <iterator>

namespace {

constexpr MessagePrototypeKind kNone = MessagePrototypeKind::None;

// Ids follow row order, so inserting or moving a row renumbers the names after it.
const MessageTypeRow kRenderDebugRows[] = {
    {"RemoveGlobalMaterialCallback", &MsgType::RemoveGlobalMaterialCallback, kNone, 0},
    {"PrintDevText", &MsgType::PrintDevText, kNone, 0},
    {"DisplayDevText", &MsgType::DisplayDevText, kNone, 0},
    {"AddOrRemoveHideableMesh", &MsgType::AddOrRemoveHideableMesh, kNone, 0},
    {"ToggleHiddenMeshes", &MsgType::ToggleHiddenMeshes, kNone, 0},
    {"DrawBounds", &MsgType::DrawBounds, kNone, 0},
    {"DrawSkeleton", &MsgType::DrawSkeleton, kNone, 0},
    {"InteroplateLight", &MsgType::InteroplateLight, kNone, 0},
};

} // namespace

RenderDebugMessageTypes::RenderDebugMessageTypes()
    : TableMessageTypeModule(kBase, kRenderDebugRows, std::size(kRenderDebugRows)) {}
