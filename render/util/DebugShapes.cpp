/*
 * Draws recorded debug shapes, with one overload per record type that unpacks the fields into a
 * call on the given IDebugShapeDrawer. A null record draws nothing. Only the box overload changes
 * drawer state, and it puts the world matrix back before returning.
 */
#include "render/util/DebugShapes.h"

namespace {

constexpr uint32_t kSphereSegments = 15;

} // namespace

void DrawDebugRecord(IDebugShapeDrawer& drawer, const DebugLineRecord* record) {
    if (record == nullptr) {
        return;
    }
    // The record holds an offset, not an end point: start (1, 0, 0) with vector (0, 2, 0) ends at
    // (1, 2, 0).
    drawer.Line(record->start, record->start + record->vector, record->color, 0);
}

void DrawDebugRecord(IDebugShapeDrawer& drawer, const DebugBoxRecord* record) {
    if (record == nullptr) {
        return;
    }
    const Matrix44 previous = drawer.CurrentWorld();
    // The box's own transform goes on the left so that it applies before the world already set; it
    // also places the box, hence the zero centre below.
    drawer.SetWorld(record->transform * previous);
    const Vector3 edges = record->halfExtents * 2.0f;
    if (record->outline) {
        drawer.BoxOutline(Vector3(), edges, record->color, 0);
    } else {
        drawer.SolidBox(Vector3(), edges, record->color, 0);
    }
    // Without this, shapes drawn later would inherit the box's transform.
    drawer.SetWorld(previous);
}

void DrawDebugRecord(IDebugShapeDrawer& drawer, const DebugSphereRecord* record) {
    if (record == nullptr) {
        return;
    }
    drawer.Sphere(record->GetPosition(), record->radius, record->wire, record->color,
                  kSphereSegments, 0);
}

void DrawDebugRecord(IDebugShapeDrawer& drawer, const DebugPointListRecord* record) {
    if (record == nullptr) {
        return;
    }
    drawer.PointList(record->points, record->wire, record->color, 0);
}

void DrawDebugRecord(IDebugShapeDrawer& drawer, const DebugCylinderRecord* record) {
    if (record == nullptr) {
        return;
    }
    drawer.Cylinder(record->first, record->second, record->radius, record->color, 0, 0);
}

void DrawDebugRecord(IDebugShapeDrawer& drawer, const DebugTwoRadiusRecord* record) {
    if (record == nullptr) {
        return;
    }
    if (record->style) {
        drawer.TwoRadiusShapeAlt(record->first, record->firstRadius, record->second,
                                 record->secondRadius, record->color, 0);
    } else {
        drawer.TwoRadiusShape(record->first, record->firstRadius, record->second,
                              record->secondRadius, record->color, 0);
    }
}
