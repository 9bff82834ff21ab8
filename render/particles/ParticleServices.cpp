/*
 * Passes the text about a full particle layer to one replaceable function, and answers the water
 * and camera questions with fixed results: the water lies flat at height 0 and the camera turns
 * nothing. The mark and the point test share one tolerance, and both projections succeed for every
 * point. The only state is the reporter pointer, shared by the whole program.
 */
#include "render/particles/ParticleServices.h"

#include "core/math/Matrix44.h"
#include "core/math/Plane.h"
#include "render/particles/ParticleAttribute.h"

#include <cmath>
#include <cstdio>

namespace {

void WriteParticleLimitToStandardError(const char* text) {
    std::fprintf(stderr, "%s\n", text);
}

ParticleLimitReporter g_limitReporter = &WriteParticleLimitToStandardError;

} // namespace

void SetParticleLimitReporter(ParticleLimitReporter reporter) {
    // Null brings back the default, so the pointer is never null and ReportParticleLimit can call
    // it unchecked.
    g_limitReporter = reporter != nullptr ? reporter : &WriteParticleLimitToStandardError;
}

void ReportParticleLimit(const char* text) {
    g_limitReporter(text);
}

void FlatWaterSurface::MarkSurfaceParticles(std::vector<int32_t>& volumes, uint32_t start,
                                            uint32_t count, const ParticleAttribute& positions) {
    if (volumes.size() < static_cast<size_t>(start) + count) {
        volumes.resize(static_cast<size_t>(start) + count, -1);
    }
    for (uint32_t i = start; i < start + count; ++i) {
        // A height of 0.005 or -0.005 gives volume 0, a height of 0.02 gives -1.
        volumes[i] = std::fabs(positions.Floats(i)[1]) <= kTolerance ? 0 : -1;
    }
}

bool FlatWaterSurface::IsOnSurface(const Vector3& point) {
    return std::fabs(point.y) <= kTolerance;
}

void FlatWaterSurface::SurfacePlane(Plane& out, int32_t /*volume*/) {
    out.normal = Vector3(0.0f, 1.0f, 0.0f);
    out.d = 0.0f;
}

bool FlatWaterSurface::ProjectToVolumeSurface(const Vector3& point, Vector3& out,
                                              int32_t /*volume*/) {
    return ProjectToSurface(point, out);
}

bool FlatWaterSurface::ProjectToSurface(const Vector3& point, Vector3& out) {
    out = Vector3(point.x, 0.0f, point.z);
    return true;
}

void IdentityCameraRelativeRotation::CameraRelativeDirectionRotation(const Vector3& /*direction*/,
                                                                     int32_t /*screenX*/,
                                                                     int32_t /*screenY*/,
                                                                     Matrix44& out) {
    out.SetIdentity();
}
