/*
 * Defines the storage behind the type-id globals by expanding the same lists that the header
 * expands into extern declarations.
 */
#include "messages/MessageTypeIds.h"

namespace MsgType {

#define AMV_MESSAGE_TYPE(name, prototype, initial) int32_t name = 0;
#include "messages/AnimalMessageTypes.inc"
#include "messages/AppMessageTypes.inc"
#include "messages/CoreMessageTypes.inc"
#include "messages/GameMessageTypes.inc"
#include "messages/GuiMessageTypes.inc"
#undef AMV_MESSAGE_TYPE

// These are written by hand, so each one needs a matching extern in the header.
int32_t RemoveGlobalMaterialCallback = 0;
int32_t PrintDevText = 0;
int32_t DisplayDevText = 0;
int32_t AddOrRemoveHideableMesh = 0;
int32_t ToggleHiddenMeshes = 0;
int32_t DrawBounds = 0;
int32_t DrawSkeleton = 0;
int32_t InteroplateLight = 0;
int32_t DeviceLostOrReset = 0;
int32_t DrawNavRepAll = 0;

} // namespace MsgType
