/*
 * Answers where something attached to an entity sits and points, reading both from rows of the
 * entity's world matrix. A named point takes its position from a transform looked up first among
 * the entity's own attach points and then in its model component, while its direction stays the
 * entity's forward axis.
 */
#include "render/entity/AttachPoint.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "render/entity/IRenderEntity.h"

namespace {

Vector3 Row(const Matrix44& matrix, int row) {
    return {matrix.At(row, 0), matrix.At(row, 1), matrix.At(row, 2)};
}

constexpr int kForwardRow = 2;
constexpr int kPositionRow = 3;

} // namespace

bool FindAttachTransform(IRenderEntity& entity, const StringToken& name, Matrix44& transform) {
    IAttachPointProvider* own = entity.GetAttachPoints();
    if (own != nullptr && own->GetAttachPoint(name, transform)) {
        return true;
    }
    IAttachPointProvider* model = entity.GetModelComponent();
    return model != nullptr && model->GetAttachPoint(name, transform);
}

bool EntityAttachPoint::GetPoint(Vector3& position, Vector3& direction) const {
    if (m_entity == nullptr) {
        return false;
    }
    const Matrix44& world = m_entity->GetWorldMatrix();
    position = Row(world, kPositionRow);
    direction = Row(world, kForwardRow);
    return true;
}

bool NamedAttachPoint::GetPoint(Vector3& position, Vector3& direction) const {
    if (m_entity == nullptr) {
        return false;
    }
    const Matrix44& world = m_entity->GetWorldMatrix();
    direction = Row(world, kForwardRow);
    // Seeded with the world matrix, which supplies the entity's own position when neither lookup
    // writes a transform.
    Matrix44 point(world);
    const bool found = FindAttachTransform(*m_entity, m_pointName, point);
    position = Row(point, kPositionRow);
    return found;
}
