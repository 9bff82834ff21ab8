/*
 * Declares the modifiers that give new particles their starting values and change live ones each
 * frame, one class per kind over a common base. Bind hands a modifier the data block it works on
 * and has to come first, because the attribute pointers start out null. InitParticle then serves
 * each new particle, while live ones pass through BeginFrame, where a modifier can opt out, and
 * Process, which gathers deaths in a ParticleKillList. The order key decides which modifier sees a
 * particle first, so one that prepares values for others needs the lower key.
 */
#pragma once

#include "render/particles/ParticleElement.h"
#include "render/particles/ParticleServices.h"

#include <cstdint>
#include <vector>

class ParticleAttribute;
class ParticleDataBlock;

// Indices of the particles that die this frame: ascending, each once.
class ParticleKillList {
public:
    // Has to cope with indices in any order and with repeats, since several modifiers may end the
    // same particle in one frame: inserting 5, 2 and 5 leaves 2, 5.
    void Insert(uint32_t index);
    // A cleared vector keeps its capacity, so a list reused from frame to frame stops allocating
    // once it has reached its largest size.
    void Clear() { m_indices.clear(); }
    size_t Size() const { return m_indices.size(); }
    // Refers to the live vector: a later Insert or Clear changes it and can invalidate iterators
    // held by the caller.
    const std::vector<uint32_t>& Indices() const { return m_indices; }

private:
    std::vector<uint32_t> m_indices;
};

// Initialises new particles and changes the live ones every frame; the layer keeps its
// modifiers by ascending order key, equal keys in file order.
class ParticleModifier : public ParticleElement {
public:
    explicit ParticleModifier(float orderKey) : m_orderKey(orderKey) {}

    virtual bool Bind(ParticleDataBlock* buffer);
    virtual bool InitParticle(uint32_t index, float dt) = 0;
    // False keeps the modifier out of this frame's update.
    virtual bool BeginFrame(float dt);
    // False: the particle dies.
    virtual bool UpdateParticle(float dt, uint32_t index) = 0;
    // Works on a run of count particles starting at first. Deaths go into kills because one return
    // value could not say which of them died. A kind that overrides this as well as UpdateParticle
    // has to keep the two in step, or a particle's fate would depend on the path taken.
    virtual void Process(float dt, uint32_t first, uint32_t count, ParticleKillList& kills);
    virtual void Link(IParticleSystemInstance* instance);
    virtual void Idle() {}

    float GetOrderKey() const { return m_orderKey; }

protected:
    ParticleDataBlock* m_buffer = nullptr;

private:
    // Fixed at construction and without a setter: changing the key of a modifier that is already
    // in a sorted list would break the order InsertByOrderKey relies on.
    float m_orderKey;
};

// Inserts modifier before the first one whose order key is strictly greater, so that equal
// keys keep file order.
void InsertByOrderKey(std::vector<ParticleModifier*>& modifiers, ParticleModifier* modifier);

// Four values over a particle's life: e0 at birth, e1 at t1, e2 at t2, e3 at death.
struct Envelope4 {
    float values[4];
    // Holds t1 and t2 only, as the outer keys sit at the two ends of life. t1 must not exceed t2,
    // or the keys would no longer be in order.
    float times[2];

    float Evaluate(float x) const;
};

struct ColorEnvelope4 {
    // Key k keeps channel c at values[4 * k + c], so the alpha of the third key is values[11].
    float values[16]; // four RGBA keys
    float times[2];

    void Evaluate(float x, float* rgba) const;
};

// A modifier of one fixed kind: the type id it answers through GetTypeId and IsA.
template <int32_t Id>
class ParticleModifierOfKind : public ParticleModifier {
public:
    // Must differ from the id of every other kind, because IsA compares nothing but this number
    // and could not tell two kinds with the same id apart.
    static constexpr int32_t kTypeId = Id;
    using ParticleModifier::ParticleModifier;
    int32_t GetTypeId() const override { return Id; }
    bool IsA(int32_t typeId) const override { return typeId == Id; }
};

// Its key, -1.0e33, is the lowest in this header, so it comes ahead of the fade, size and colour
// modifiers, which hold a time attribute as it does.
class AgeModifier final : public ParticleModifierOfKind<1> {
public:
    AgeModifier() : ParticleModifierOfKind(-1.0e33f) {}
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t index, float dt) override;
    bool UpdateParticle(float dt, uint32_t index) override;
    void Process(float dt, uint32_t first, uint32_t count, ParticleKillList& kills) override;

    float minlife = 1.5f;
    float maxlife = 2.0f;

private:
    ParticleAttribute* m_life = nullptr;
    ParticleAttribute* m_age = nullptr;
    ParticleAttribute* m_time = nullptr;
};

// Shares the key 0.0 with gravity, drag, drift and flutter. File order therefore decides whether a
// change of velocity comes before or after this modifier within a frame.
class VelocityModifier final : public ParticleModifierOfKind<2> {
public:
    VelocityModifier() : ParticleModifierOfKind(0.0f) {}
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t index, float dt) override;
    bool UpdateParticle(float dt, uint32_t index) override;
    void Process(float dt, uint32_t first, uint32_t count, ParticleKillList& kills) override;

private:
    ParticleAttribute* m_position = nullptr;
    ParticleAttribute* m_velocity = nullptr;
};

class GravityModifier final : public ParticleModifierOfKind<3> {
public:
    GravityModifier() : ParticleModifierOfKind(0.0f) {}
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t index, float dt) override;
    bool UpdateParticle(float dt, uint32_t index) override;
    void Process(float dt, uint32_t first, uint32_t count, ParticleKillList& kills) override;

    float accel = -9.0f;

private:
    ParticleAttribute* m_velocity = nullptr;
};

class DragModifier final : public ParticleModifierOfKind<4> {
public:
    DragModifier() : ParticleModifierOfKind(0.0f) {}
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t, float) override { return true; }
    // Receives dt once per frame, ahead of the particles, so a value that is the same for all of
    // them, such as m_factor, needs working out only once.
    bool BeginFrame(float dt) override;
    bool UpdateParticle(float dt, uint32_t index) override;

    float drag = 0.1f;

private:
    ParticleAttribute* m_velocity = nullptr;
    float m_factor = 1.0f;
};

// At -1.0 it runs after ColorModifier at -1.1. Both hold a color attribute, so swapping the two
// keys would change which of them has the last word on it.
class FadeModifier final : public ParticleModifierOfKind<5> {
public:
    FadeModifier() : ParticleModifierOfKind(-1.0f) {}
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t index, float dt) override;
    bool UpdateParticle(float dt, uint32_t index) override;
    void Process(float dt, uint32_t first, uint32_t count, ParticleKillList& kills) override;

    // The default starts at 0, reaches 0.75 at a tenth of the life and 1 at half of it, and
    // returns to 0 at death, so a particle neither pops in nor vanishes abruptly.
    Envelope4 fade{{0.0f, 0.75f, 1.0f, 0.0f}, {0.1f, 0.5f}};
    // The last component is 0, matching the first key of the default fade.
    float initcolor[4] = {1.0f, 1.0f, 1.0f, 0.0f};

private:
    ParticleAttribute* m_color = nullptr;
    ParticleAttribute* m_time = nullptr;
};

class SizeModifier final : public ParticleModifierOfKind<6> {
public:
    SizeModifier() : ParticleModifierOfKind(0.0f) {}
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t index, float dt) override;
    bool UpdateParticle(float dt, uint32_t index) override;
    void Process(float dt, uint32_t first, uint32_t count, ParticleKillList& kills) override;

    // The default grows throughout but ever more slowly: 0 to 0.5 in the first quarter of life,
    // 0.5 to 0.75 in the second, and 0.75 to 1 over the whole second half.
    Envelope4 size{{0.0f, 0.5f, 0.75f, 1.0f}, {0.25f, 0.5f}};

private:
    ParticleAttribute* m_size = nullptr;
    ParticleAttribute* m_time = nullptr;
    ParticleAttribute* m_initsize = nullptr;
};

// Acts on new particles only. Its key of -1.0e20 places it before SizeModifier at 0.0, which also
// holds an initsize attribute, so the starting size can be settled before that modifier
// initialises the same particle.
class SizeRandomizerModifier final : public ParticleModifierOfKind<7> {
public:
    SizeRandomizerModifier() : ParticleModifierOfKind(-1.0e20f) {}
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t index, float dt) override;
    // Refusing every frame spares the layer a pass over the live particles that would change
    // nothing.
    bool BeginFrame(float) override { return false; }
    bool UpdateParticle(float, uint32_t) override { return true; }

    float minsize = 0.5f;
    float maxsize = 1.5f;

private:
    ParticleAttribute* m_initsize = nullptr;
    ParticleAttribute* m_size = nullptr;
};

class SpinModifier final : public ParticleModifierOfKind<8> {
public:
    SpinModifier() : ParticleModifierOfKind(0.0f) {}
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t index, float dt) override;
    bool UpdateParticle(float dt, uint32_t index) override;

    // 0.3 times two pi, about 1.885, which is three tenths of a full turn in radians.
    float maxrate = 0.3f * 6.2831855f;
    float minrate = 0.0f;

private:
    ParticleAttribute* m_angle = nullptr;
    ParticleAttribute* m_spinrate = nullptr;
};

// Holds the spinrate attribute but no angle, so it can affect rotation only through SpinModifier,
// which holds both. The two share the key 0.0, and file order settles which goes first.
class SpinDownModifier final : public ParticleModifierOfKind<9> {
public:
    SpinDownModifier() : ParticleModifierOfKind(0.0f) {}
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t, float) override { return true; }
    bool BeginFrame(float dt) override;
    bool UpdateParticle(float dt, uint32_t index) override;

    float drag = 2.5f;

private:
    ParticleAttribute* m_spinrate = nullptr;
    float m_factor = 1.0f;
};

// Like SizeRandomizerModifier it works at birth only, so a particle's tile is not touched again by
// this modifier during its life.
class TileRandomizerModifier final : public ParticleModifierOfKind<10> {
public:
    TileRandomizerModifier() : ParticleModifierOfKind(0.0f) {}
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t index, float dt) override;
    bool BeginFrame(float) override { return false; }
    bool UpdateParticle(float, uint32_t) override { return true; }

    float numtilesu = 2.0f;
    float numtilesv = 2.0f;

private:
    ParticleAttribute* m_tileU = nullptr;
    ParticleAttribute* m_tileV = nullptr;
};

class ColorModifier final : public ParticleModifierOfKind<14> {
public:
    ColorModifier() : ParticleModifierOfKind(-1.1f) {}
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t index, float dt) override;
    bool UpdateParticle(float dt, uint32_t index) override;

    // All four keys are opaque black, so the colour does not vary over life until other keys are
    // set.
    ColorEnvelope4 color{{0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                          0.0f, 0.0f, 0.0f, 1.0f},
                         {0.1f, 0.5f}};

private:
    ParticleAttribute* m_color = nullptr;
    ParticleAttribute* m_time = nullptr;
};

// Flutter Velocity (on "velocity") and Flutter Position (on "position").
class FlutterModifier final : public ParticleModifier {
public:
    static constexpr int32_t kVelocityTypeId = 17;
    static constexpr int32_t kPositionTypeId = 18;
    // One class serves two kinds, so the id is a constructor argument instead of a template
    // parameter. It should be one of the two constants above, as IsA answers to whatever was
    // passed.
    explicit FlutterModifier(int32_t typeId) : ParticleModifier(0.0f), m_typeId(typeId) {}
    int32_t GetTypeId() const override { return m_typeId; }
    bool IsA(int32_t typeId) const override { return typeId == m_typeId; }
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t, float) override { return true; }
    bool UpdateParticle(float dt, uint32_t index) override;

    float accel = -9.0f;

private:
    int32_t m_typeId;
    ParticleAttribute* m_target = nullptr;
};

// Its velocity is a single setting shared by all particles, whereas VelocityModifier binds a
// velocity attribute beside the position.
class DriftModifier final : public ParticleModifierOfKind<19> {
public:
    DriftModifier() : ParticleModifierOfKind(0.0f) {}
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t, float) override { return true; }
    bool UpdateParticle(float dt, uint32_t index) override;

    float velocity[3] = {0.0f, 0.0f, 0.0f};

private:
    ParticleAttribute* m_position = nullptr;
};

// Fills a modifier registry in its start-up order (the collision modifiers included).
void RegisterParticleModifiers(ParticleElementRegistry& registry);
