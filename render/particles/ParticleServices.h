#pragma once

#include "core/math/Vector3.h"

#include <cstdint>
#include <vector>

class Matrix44;
class ParticleAttribute;
class ParticleEmitter;
struct Plane;

// The most live particles one layer holds; past it, new particles are dropped, so that no
// file can make a layer grow without end.
inline constexpr uint32_t kMaxLayerParticles = 16384;

// What emitters need of the layer that owns them (the particle layer implements it).
class IParticleLayer {
public:
    static constexpr uint32_t kNoParticle = 0xFFFFFFFFu;

    virtual ~IParticleLayer() = default;
    // Index of a new particle, its record zeroed; kNoParticle when the layer is full or the
    // memory cannot be had.
    virtual uint32_t AllocateParticle() = 0;
    // How many more particles the layer takes now.
    virtual uint32_t GetFreeRoom() const { return kMaxLayerParticles; }
};

// Where a layer that reached kMaxLayerParticles says so; the default writes the text to the
// standard error. The report changes nothing.
using ParticleLimitReporter = void (*)(const char* text);
void SetParticleLimitReporter(ParticleLimitReporter reporter);
void ReportParticleLimit(const char* text);

// What elements need of their complete particle system instance.
class IParticleSystemInstance {
public:
    virtual ~IParticleSystemInstance() = default;
    // The first emitter over all layers in order with that handle, or null.
    virtual ParticleEmitter* FindEmitterByHandle(uint32_t handle) = 0;
};

// The shapes an emitter's debug drawing uses (the debug shape drawer implements it).
class IParticleShapeDrawer {
public:
    virtual ~IParticleShapeDrawer() = default;
    virtual void Begin() = 0;
    virtual void End() = 0;
    // A cone from apex to the ellipse centre + cos t x axisA + sin t x axisB.
    virtual void Cone(const Vector3& apex, const Vector3& centre, const Vector3& axisA,
                      const Vector3& axisB, const float* color) = 0;
    virtual void Ring(const Vector3& centre, const Vector3& axisA, const Vector3& axisB,
                      const float* color, bool flag, uint32_t points) = 0;
    virtual void Line(const Vector3& start, const Vector3& end, const float* color) = 0;
};

// Stands in until the shape drawer is connected: draws nothing.
class NullParticleShapeDrawer final : public IParticleShapeDrawer {
public:
    void Begin() override {}
    void End() override {}
    void Cone(const Vector3&, const Vector3&, const Vector3&, const Vector3&,
              const float*) override {}
    void Ring(const Vector3&, const Vector3&, const Vector3&, const float*, bool,
              uint32_t) override {}
    void Line(const Vector3&, const Vector3&, const float*) override {}
};

// The water the wake classes work on; the world's water volumes implement it.
class WaterSurface {
public:
    virtual ~WaterSurface() = default;
    // Per particle of the range: the number of the volume whose surface holds its position,
    // or -1.
    virtual void MarkSurfaceParticles(std::vector<int32_t>& volumes, uint32_t start, uint32_t count,
                                      const ParticleAttribute& positions) = 0;
    virtual bool IsOnSurface(const Vector3& point) = 0;
    virtual void SurfacePlane(Plane& out, int32_t volume) = 0;
    virtual bool ProjectToVolumeSurface(const Vector3& point, Vector3& out, int32_t volume) = 0;
    // in and out may be the same point.
    virtual bool ProjectToSurface(const Vector3& point, Vector3& out) = 0;
};

// A horizontal plane at height 0, one volume numbered 0.
class FlatWaterSurface final : public WaterSurface {
public:
    static constexpr float kTolerance = 0.01f;

    void MarkSurfaceParticles(std::vector<int32_t>& volumes, uint32_t start, uint32_t count,
                              const ParticleAttribute& positions) override;
    bool IsOnSurface(const Vector3& point) override;
    void SurfacePlane(Plane& out, int32_t volume) override;
    bool ProjectToVolumeSurface(const Vector3& point, Vector3& out, int32_t volume) override;
    bool ProjectToSurface(const Vector3& point, Vector3& out) override;
};

// The camera manager's turn of a direction given relative to the current camera's heading
// into the world, tilted to the camera's pitch (the cameras implement it).
class ICameraRelativeRotation {
public:
    virtual ~ICameraRelativeRotation() = default;
    // The identity when direction is within 0.0055 of zero; the screen point picks the view
    // ray the turn follows.
    virtual void CameraRelativeDirectionRotation(const Vector3& direction, int32_t screenX,
                                                 int32_t screenY, Matrix44& out) = 0;
};

// Stands in until the cameras are connected: no turn.
class IdentityCameraRelativeRotation final : public ICameraRelativeRotation {
public:
    void CameraRelativeDirectionRotation(const Vector3& direction, int32_t screenX, int32_t screenY,
                                         Matrix44& out) override;
};
