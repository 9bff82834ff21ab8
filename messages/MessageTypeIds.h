#pragma once

#include <cstdint>

// The type-id globals: one per message name, named after the message (MsgType::ExitApp for
// "ExitApp"). Each is 0 until its module registers the name at start-up; code compares type
// ids against them and passes them to Subscribe and to message constructors.
namespace MsgType {

#define AMV_MESSAGE_TYPE(name, prototype, initial) extern int32_t name;
#include "messages/AnimalMessageTypes.inc"
#include "messages/AppMessageTypes.inc"
#include "messages/CoreMessageTypes.inc"
#include "messages/GameMessageTypes.inc"
#include "messages/GuiMessageTypes.inc"
#undef AMV_MESSAGE_TYPE

// The renderer's debugging names.
extern int32_t RemoveGlobalMaterialCallback;
extern int32_t PrintDevText;
extern int32_t DisplayDevText;
extern int32_t AddOrRemoveHideableMesh;
extern int32_t ToggleHiddenMeshes;
extern int32_t DrawBounds;
extern int32_t DrawSkeleton;
extern int32_t InteroplateLight;
// The render device's name.
extern int32_t DeviceLostOrReset;
// The physics debugging name.
extern int32_t DrawNavRepAll;

} // namespace MsgType
