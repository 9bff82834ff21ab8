/*
 * Turns named model nodes of one carrier entity into teleport destinations. The setting map leads
 * to a setup map, its entity name to the carrier, and the carrier's physics component to the node
 * transforms, which go to the teleporter once their axes are normalised. The result reports on the
 * carrier, not on how many points were registered.
 */
#include "world/TeleportPoints.h"

#include "app/flow/StoryDataReads.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "world/Entity.h"
#include "world/EntityTeleporter.h"
#include "world/EntityTests.h"
#include "world/IPhysicsComponent.h"

namespace {

const StringToken kTeleportPointsKeyTeleporter("Teleporter");
const StringToken kTeleportPointsKeyEntityName("EntityName");
const StringToken kTeleportPointsKeyPoints("TeleportPoints");

// The node's axes (its first three rows) scaled to unit length; the position stays.
void NormaliseAxes(Matrix44& transform) {
    // Scale in a node would otherwise carry over into the destination: a row (0, 2, 0) becomes (0,
    // 1, 0). Row 3, the position, is left out of the loop.
    for (int row = 0; row < 3; ++row) {
        Vector3 axis(transform.At(row, 0), transform.At(row, 1), transform.At(row, 2));
        axis.NormalizeSafe();
        transform.At(row, 0) = axis.x;
        transform.At(row, 1) = axis.y;
        transform.At(row, 2) = axis.z;
    }
}

} // namespace

bool RegisterTeleportPoints(ISettingEntityAccess& entities, IEntityTeleporter& teleporter,
                            const IKRPropertyContainer& settingMap) {
    KRIntrusivePointer<IKRPropertyContainer> setup;
    // A setting without a teleporter is an ordinary case and counts as success.
    if (!settingMap.GetMapOr(setup, kTeleportPointsKeyTeleporter, nullptr) || setup == nullptr) {
        return true;
    }
    StringToken name;
    if (!story_data::NameOf(setup->Get(kTeleportPointsKeyEntityName), name)) {
        return false;
    }
    Entity* carrier = entities.FindByName(name).Get();
    IPhysicsComponent* physics = carrier != nullptr ? carrier->GetPhysicsComponent() : nullptr;
    if (physics == nullptr) {
        return false;
    }
    KRIntrusivePointer<KRPropertyVector> points;
    setup->GetVectorOr(points, kTeleportPointsKeyPoints, nullptr);
    // A missing list leaves points null, so the loop does not run and the result is still true.
    for (int32_t i = 0; points != nullptr && i < points->Count(); ++i) {
        StringToken node;
        Matrix44 transform;
        // The transform is used only when both the name and the node were found.
        if (story_data::NameOf(points->HolderAt(i), node) &&
            physics->GetNodeTransform(node, transform)) {
            NormaliseAxes(transform);
            teleporter.SetDestination(node, transform);
        }
    }
    return true;
}
