#pragma once

class IEntityTeleporter;
class IKRPropertyContainer;
class ISettingEntityAccess;

// Registers with the teleporter the points that the setting map's "Teleporter" names: the
// model nodes listed under "TeleportPoints" of the entity called "EntityName", each under its
// node's name, with its axes made unit length. Runs once the setting's entities exist. True
// when the setting names no teleporter; false when it names one without a name, an entity or
// a physics component. Nodes the model lacks are passed over.
bool RegisterTeleportPoints(ISettingEntityAccess& entities, IEntityTeleporter& teleporter,
                            const IKRPropertyContainer& settingMap);
