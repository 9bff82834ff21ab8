#pragma once

#include "core/math/Vector3.h"

class IKRPropertyContainer;
class RayCastService;

// What navigation asks of the loaded setting: its map, its water and its ray casts. The
// composition root adapts the setting's content to it.
class INavZone {
public:
    virtual ~INavZone() = default;
    // Null when the setting has no map.
    virtual IKRPropertyContainer* GetPropertyMap() = 0;
    virtual bool IsPointInWater(const Vector3& point) = 0;
    // The setting's ray casts without a body-info store; null when there are none.
    virtual RayCastService* GetRayCastService() = 0;
};

// Whether a point lies in one of the setting's water volumes.
class INavWaterQuery {
public:
    virtual ~INavWaterQuery() = default;
    virtual bool IsPointInWater(const Vector3& point) = 0;
};

// The water test until the setting has water volumes: every point is dry.
class NoWaterVolumes final : public INavWaterQuery {
public:
    bool IsPointInWater(const Vector3&) override { return false; }
};
