#pragma once

#include "core/strings/StringToken.h"

struct Vector3;
class IRenderEntity;

// Where something fastens to an entity: a position and a direction.
class AttachPoint {
public:
    virtual ~AttachPoint() = default;
    // False when the point cannot be found; the entity's own position is answered then.
    virtual bool GetPoint(Vector3& position, Vector3& direction) const = 0;
};

// The entity's position and forward axis. The entity is borrowed and outlives the point.
class EntityAttachPoint final : public AttachPoint {
public:
    explicit EntityAttachPoint(IRenderEntity* entity) : m_entity(entity) {}
    bool GetPoint(Vector3& position, Vector3& direction) const override;

private:
    IRenderEntity* m_entity;
};

// A named point's position, with the entity's forward axis.
class NamedAttachPoint final : public AttachPoint {
public:
    NamedAttachPoint(IRenderEntity* entity, const StringToken& pointName)
        : m_entity(entity), m_pointName(pointName) {}
    bool GetPoint(Vector3& position, Vector3& direction) const override;
    const StringToken& GetPointName() const { return m_pointName; }

private:
    IRenderEntity* m_entity;
    StringToken m_pointName;
};
