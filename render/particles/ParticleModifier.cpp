/*
 * Implements the rules that change particles after they are emitted: ageing, motion, colour, size,
 * spin and tile choice. A modifier first declares its parameters, then Bind looks up the named
 * columns it works on; InitParticle prepares a new particle, BeginFrame derives values for the
 * step, and Process applies the rule to a range. Modifiers cooperate through shared columns: Age
 * writes "time", which Fade, Size and Color read, so the order in which they run affects the
 * result. A particle that has to die is noted in the kill list and stays in place during the pass.
 */
#include "render/particles/ParticleModifier.h"

#include "render/particles/CollisionPlaneModifier.h"
#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleRandom.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kModifierPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr ParticleParamType kModifierFloat = ParticleParamType::kFloat;

// Two type ids share the Flutter class, so each needs its own creator to pass in the id, which
// Bind later uses to pick the column.
ParticleElement* CreateFlutterVelocity(void* /*context*/, void* /*factoryData*/) {
    return new FlutterModifier(FlutterModifier::kVelocityTypeId);
}

ParticleElement* CreateFlutterPosition(void* /*context*/, void* /*factoryData*/) {
    return new FlutterModifier(FlutterModifier::kPositionTypeId);
}

} // namespace

// Keeps the list sorted and free of duplicates, since several modifiers may kill the same particle
// in one step. With 2 and 5 present, inserting 3 gives 2, 3, 5, and inserting 5 again changes
// nothing.
void ParticleKillList::Insert(uint32_t index) {
    const auto at = std::lower_bound(m_indices.begin(), m_indices.end(), index);
    if (at == m_indices.end() || *at != index) {
        m_indices.insert(at, index);
    }
}

// The derived versions call this first to store the block and ignore its result, which is true in
// every case; their own answer depends on the columns they find.
bool ParticleModifier::Bind(ParticleDataBlock* buffer) {
    m_buffer = buffer;
    return true;
}

bool ParticleModifier::BeginFrame(float /*dt*/) {
    return true;
}

// The general path, with one virtual call per particle. Some modifiers override it with a loop
// over raw column memory; such a loop must match their UpdateParticle, as either may be used.
// Indices stay valid throughout because kills are just recorded.
void ParticleModifier::Process(float dt, uint32_t first, uint32_t count, ParticleKillList& kills) {
    for (uint32_t i = first; i < first + count; ++i) {
        if (!UpdateParticle(dt, i)) {
            kills.Insert(i);
        }
    }
}

void ParticleModifier::Link(IParticleSystemInstance* /*instance*/) {}

// The list must already be sorted by order key and the modifier must not be null. Using the upper
// bound puts a newcomer behind those with the same key: with keys 1, 2, 2, 3, a new 2 lands
// between the second 2 and the 3, so equal keys run in the order they were added.
void InsertByOrderKey(std::vector<ParticleModifier*>& modifiers, ParticleModifier* modifier) {
    const auto at = std::upper_bound(modifiers.begin(), modifiers.end(), modifier,
                                     [](const ParticleModifier* a, const ParticleModifier* b) {
                                         return a->GetOrderKey() < b->GetOrderKey();
                                     });
    modifiers.insert(at, modifier);
}

float Envelope4::Evaluate(float x) const {
    const float t1 = times[0];
    const float t2 = times[1];
    if (x <= 0.0f) {
        return values[0];
    }
    // The order of the tests guards the divisions. This branch needs 0 < x < t1, so t1 is above
    // zero; the next two likewise imply t2 > t1 and t2 < 1. Equal times just leave a segment
    // empty.
    if (x < t1) {
        return values[0] + (values[1] - values[0]) * (x / t1);
    }
    if (x < t2) {
        return values[1] + (x - t1) / (t2 - t1) * (values[2] - values[1]);
    }
    if (x < 1.0f) {
        return values[2] + (x - t2) / (1.0f - t2) * (values[3] - values[2]);
    }
    return values[3];
}

void ColorEnvelope4::Evaluate(float x, float* rgba) const {
    const float t1 = times[0];
    const float t2 = times[1];
    for (int c = 0; c < 4; ++c) {
        // The sixteen values are four keys of four channels in a row, so channel c of key k is at
        // 4 * k + c; channel 1 of the third key is values[9]. Each channel then follows the same
        // segments as Envelope4.
        const float e0 = values[c];
        const float e1 = values[4 + c];
        const float e2 = values[8 + c];
        const float e3 = values[12 + c];
        if (x <= 0.0f) {
            rgba[c] = e0;
        } else if (x < t1) {
            rgba[c] = e0 + (e1 - e0) * (x / t1);
        } else if (x < t2) {
            rgba[c] = e1 + (x - t1) / (t2 - t1) * (e2 - e1);
        } else if (x < 1.0f) {
            rgba[c] = e2 + (x - t2) / (1.0f - t2) * (e3 - e2);
        } else {
            rgba[c] = e3;
        }
    }
}

// Age ----------------------------------------------------------------------------------------

bool AgeModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    decls.Add("minlife", 0, kModifierFloat, 1, 1, &minlife);
    decls.Add("maxlife", 1, kModifierFloat, 1, 1, &maxlife);
    return true;
}

bool AgeModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    m_life = buffer->RequestFloat("life");
    m_age = buffer->RequestFloat("age");
    m_time = buffer->RequestFloat("time");
    // The later methods use these columns without a null check, so they must not run after Bind
    // has answered false. The same holds for the other modifiers here.
    return m_life != nullptr && m_age != nullptr && m_time != nullptr;
}

bool AgeModifier::InitParticle(uint32_t index, float /*dt*/) {
    m_age->Float(index) = 0.0f;
    const float r = RandomUnitFloat();
    // An even spread between the limits: with minlife 2, maxlife 4 and a draw of 0.25, the
    // particle lives for 2.5.
    m_life->Float(index) = minlife + r * (maxlife - minlife);
    return true;
}

bool AgeModifier::UpdateParticle(float dt, uint32_t index) {
    const float a = m_age->Float(index) + dt;
    const float life = m_life->Float(index);
    // A strict comparison: a particle whose age exactly equals its life survives this step with a
    // time of 1. With a positive step, a life of 0 is caught here before it could become a
    // divisor.
    if (life < a) {
        return false;
    }
    m_age->Float(index) = a;
    // Age as a fraction of life, from 0 to 1, so that envelopes fit particles of different
    // lifetimes.
    m_time->Float(index) = a / life;
    return true;
}

void AgeModifier::Process(float dt, uint32_t first, uint32_t count, ParticleKillList& kills) {
    uint8_t* age = m_age->GetData() + first * m_age->GetStride();
    uint8_t* life = m_life->GetData() + first * m_life->GetStride();
    uint8_t* time = m_time->GetData() + first * m_time->GetStride();
    // One stride advances all three pointers, so the loop relies on the age, life and time columns
    // having equal strides.
    const uint32_t stride = m_age->GetStride();
    for (uint32_t i = 0; i < count; ++i, age += stride, life += stride, time += stride) {
        float& ageValue = *reinterpret_cast<float*>(age);
        const float lifeValue = *reinterpret_cast<const float*>(life);
        const float a = ageValue + dt;
        if (lifeValue < a) {
            // The kill list holds indices into the whole block, so the range's start is added
            // back. The continue still advances the three pointers through the loop header.
            kills.Insert(first + i);
            continue;
        }
        ageValue = a;
        *reinterpret_cast<float*>(time) = a / lifeValue;
    }
}

// Velocity -----------------------------------------------------------------------------------

bool VelocityModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    m_position = buffer->RequestVector("position");
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // Velocity is optional, with zero as the default, so this modifier can run on a block where
    // nothing supplies a velocity.
    m_velocity = buffer->RequestOptionalVector("velocity", zero);
    return m_position != nullptr && m_velocity != nullptr;
}

bool VelocityModifier::InitParticle(uint32_t index, float dt) {
    // Moves a new particle by a random part of the step, so particles born together with the same
    // velocity do not travel as one clump. At speed 10 and a step of 0.1 the offset lies between 0
    // and 1.
    const float r = RandomUnitFloat();
    return UpdateParticle(r * dt, index);
}

bool VelocityModifier::UpdateParticle(float dt, uint32_t index) {
    float* p = m_position->Floats(index);
    const float* v = m_velocity->Floats(index);
    p[0] += v[0] * dt;
    p[1] += v[1] * dt;
    p[2] += v[2] * dt;
    return true;
}

void VelocityModifier::Process(float dt, uint32_t first, uint32_t count,
                               ParticleKillList& /*kills*/) {
    uint8_t* p = m_position->GetData() + first * m_position->GetStride();
    const uint8_t* v = m_velocity->GetData() + first * m_velocity->GetStride();
    // Each pointer advances by its own column's stride, so position and velocity need not be laid
    // out alike.
    const uint32_t ps = m_position->GetStride();
    const uint32_t vs = m_velocity->GetStride();
    for (uint32_t i = 0; i < count; ++i, p += ps, v += vs) {
        float* position = reinterpret_cast<float*>(p);
        const float* velocity = reinterpret_cast<const float*>(v);
        position[0] += velocity[0] * dt;
        position[1] += velocity[1] * dt;
        position[2] += velocity[2] * dt;
    }
}

// Gravity ------------------------------------------------------------------------------------

bool GravityModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    decls.Add("accel", 0, kModifierFloat, 1, 1, &accel);
    return true;
}

bool GravityModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    m_velocity = buffer->RequestVector("velocity");
    return m_velocity != nullptr;
}

bool GravityModifier::InitParticle(uint32_t index, float dt) {
    // This draw is separate from the one in VelocityModifier, so a new particle's partial fall and
    // partial move cover different parts of the step.
    const float r = RandomUnitFloat();
    return UpdateParticle(r * dt, index);
}

bool GravityModifier::UpdateParticle(float dt, uint32_t index) {
    // Acts along y with the sign as given: an accel of -10 over a step of 0.02 changes the y
    // velocity by -0.2.
    m_velocity->Floats(index)[1] += accel * dt;
    return true;
}

void GravityModifier::Process(float dt, uint32_t first, uint32_t count,
                              ParticleKillList& /*kills*/) {
    // The extra float moves the pointer to the y component, and whole strides keep it there, so x
    // and z are left alone.
    uint8_t* v = m_velocity->GetData() + first * m_velocity->GetStride() + sizeof(float);
    const uint32_t stride = m_velocity->GetStride();
    const float change = accel * dt;
    for (uint32_t i = 0; i < count; ++i, v += stride) {
        *reinterpret_cast<float*>(v) += change;
    }
}

// Drag ---------------------------------------------------------------------------------------

bool DragModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    decls.Add("drag", 0, kModifierFloat, 1, 1, &drag);
    return true;
}

bool DragModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    m_velocity = buffer->RequestVector("velocity");
    return m_velocity != nullptr;
}

bool DragModifier::BeginFrame(float dt) {
    // Worked out once per step, so BeginFrame has to run before the particles are updated. Drag 2
    // with a step of 0.1 gives 0.8. Drag 20 would give -1; the clamp makes it 0, so strong drag
    // stops a particle instead of reversing it.
    m_factor = std::max(0.0f, 1.0f - drag * dt);
    return true;
}

bool DragModifier::UpdateParticle(float /*dt*/, uint32_t index) {
    float* v = m_velocity->Floats(index);
    v[0] *= m_factor;
    v[1] *= m_factor;
    v[2] *= m_factor;
    return true;
}

// Fade ---------------------------------------------------------------------------------------

bool FadeModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    decls.Add("fade", 0, kModifierFloat, 544, 4, fade.values);
    decls.Add("age", 1, kModifierFloat, 128, 2, fade.times);
    decls.Add("initcolor", 2, kModifierFloat, 16, 4, initcolor);
    return true;
}

bool FadeModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    m_color = buffer->RequestColor("color");
    // If nothing supplies "time", the default of 1 makes the envelope return its last value.
    m_time = buffer->RequestOptionalFloat("time", 1.0f);
    return m_color != nullptr && m_time != nullptr;
}

bool FadeModifier::InitParticle(uint32_t index, float /*dt*/) {
    float* c = m_color->Floats(index);
    // The copy fills all four channels and the next line then replaces alpha, so the order matters
    // and initcolor's own alpha has no effect.
    std::copy(initcolor, initcolor + 4, c);
    c[3] = fade.values[0];
    return true;
}

bool FadeModifier::UpdateParticle(float /*dt*/, uint32_t index) {
    m_color->Floats(index)[3] = fade.Evaluate(m_time->Float(index));
    return true;
}

void FadeModifier::Process(float /*dt*/, uint32_t first, uint32_t count,
                           ParticleKillList& /*kills*/) {
    // Starts at the fourth float, alpha, so the loop leaves the other three channels to whatever
    // set them.
    uint8_t* c = m_color->GetData() + first * m_color->GetStride() + 3 * sizeof(float);
    const uint8_t* t = m_time->GetData() + first * m_time->GetStride();
    const uint32_t cs = m_color->GetStride();
    const uint32_t ts = m_time->GetStride();
    for (uint32_t i = 0; i < count; ++i, c += cs, t += ts) {
        *reinterpret_cast<float*>(c) = fade.Evaluate(*reinterpret_cast<const float*>(t));
    }
}

// Size ---------------------------------------------------------------------------------------

bool SizeModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    decls.Add("value", 0, kModifierFloat, 33, 4, size.values);
    decls.Add("age", 1, kModifierFloat, 128, 2, size.times);
    return true;
}

bool SizeModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    m_size = buffer->RequestFloat("size");
    m_time = buffer->RequestOptionalFloat("time", 1.0f);
    // With the default of 1, the envelope's values serve directly as sizes.
    m_initsize = buffer->RequestOptionalFloat("initsize", 1.0f);
    return m_size != nullptr && m_time != nullptr && m_initsize != nullptr;
}

bool SizeModifier::InitParticle(uint32_t index, float /*dt*/) {
    // Multiplies what is already there, so a base size must have been written first. If Size
    // Randomizer has stored 3 and the first value is 0.5, the particle starts at 1.5; run the
    // other way round, the randomizer would overwrite the scaled size.
    m_size->Float(index) *= size.values[0];
    return true;
}

bool SizeModifier::UpdateParticle(float /*dt*/, uint32_t index) {
    // Starts again from initsize instead of scaling the current size, so nothing builds up from
    // step to step: an envelope value of 2 and an initsize of 3 give 6 however often this runs.
    m_size->Float(index) = size.Evaluate(m_time->Float(index)) * m_initsize->Float(index);
    return true;
}

void SizeModifier::Process(float /*dt*/, uint32_t first, uint32_t count,
                           ParticleKillList& /*kills*/) {
    uint8_t* s = m_size->GetData() + first * m_size->GetStride();
    const uint8_t* t = m_time->GetData() + first * m_time->GetStride();
    const uint8_t* init = m_initsize->GetData() + first * m_initsize->GetStride();
    const uint32_t ss = m_size->GetStride();
    const uint32_t ts = m_time->GetStride();
    const uint32_t is = m_initsize->GetStride();
    for (uint32_t i = 0; i < count; ++i, s += ss, t += ts, init += is) {
        *reinterpret_cast<float*>(s) = size.Evaluate(*reinterpret_cast<const float*>(t)) *
                                       *reinterpret_cast<const float*>(init);
    }
}

// Size Randomizer ----------------------------------------------------------------------------

bool SizeRandomizerModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    decls.Add("minsize", 0, kModifierFloat, 1, 1, &minsize);
    decls.Add("maxsize", 1, kModifierFloat, 1, 1, &maxsize);
    return true;
}

bool SizeRandomizerModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    m_initsize = buffer->RequestFloat("initsize");
    m_size = buffer->RequestFloat("size");
    return m_initsize != nullptr && m_size != nullptr;
}

bool SizeRandomizerModifier::InitParticle(uint32_t index, float /*dt*/) {
    const float r = RandomUnitFloat();
    const float s = minsize + r * (maxsize - minsize);
    // Both columns get the same draw: initsize stays as the base that SizeModifier scales from,
    // while size is the value it rewrites.
    m_initsize->Float(index) = s;
    m_size->Float(index) = s;
    return true;
}

// Spin ---------------------------------------------------------------------------------------

bool SpinModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    decls.Add("maxrate", 0, kModifierFloat, 1, 1, &maxrate);
    decls.Add("minrate", 1, kModifierFloat, 1, 1, &minrate);
    return true;
}

bool SpinModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    m_angle = buffer->RequestFloat("angle");
    m_spinrate = buffer->RequestFloat("spinrate");
    return m_angle != nullptr && m_spinrate != nullptr;
}

bool SpinModifier::InitParticle(uint32_t index, float /*dt*/) {
    const float r1 = RandomUnitFloat();
    const float r2 = RandomUnitFloat();
    // Turns the draw into a sign and a share of the range. With minrate 1 and maxrate 3, a draw of
    // 0.75 gives u = 0.5 and a rate of 2, and a draw of 0.25 gives u = -0.5 and a rate of -2, so
    // particles turn both ways.
    const float u = 2.0f * r1 - 1.0f;
    const float d = u * (maxrate - minrate);
    // Negative draws mirror the range, minrate included, as effects were tuned.
    m_spinrate->Float(index) = u >= 0.0f ? minrate + d : d - minrate;
    // A random start between minus pi and pi, the same range that UpdateParticle keeps.
    m_angle->Float(index) = r2 * kTwoPi - kModifierPi;
    return true;
}

bool SpinModifier::UpdateParticle(float dt, uint32_t index) {
    float a = m_angle->Float(index) + m_spinrate->Float(index) * dt;
    // Infinity minus 2 pi is still infinity, so the loops below would not end, and a NaN would
    // stay in the column for good. Both restart at 0.
    if (!std::isfinite(a)) {
        a = 0.0f;
    } else if (std::fabs(a) > 1000.0f) {
        // Steps of 2 pi no longer change so large an angle: wrapping by them would never end.
        a = std::fmod(a, kTwoPi);
    }
    // Brings the angle back into the range from minus pi to pi: 4 becomes about -2.28. After the
    // fmod above, one step at most is left to do.
    while (a > kModifierPi) {
        a -= kTwoPi;
    }
    while (a < -kModifierPi) {
        a += kTwoPi;
    }
    m_angle->Float(index) = a;
    return true;
}

// Spin Down ----------------------------------------------------------------------------------

bool SpinDownModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    decls.Add("drag", 0, kModifierFloat, 1, 1, &drag);
    return true;
}

bool SpinDownModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    m_spinrate = buffer->RequestFloat("spinrate");
    return m_spinrate != nullptr;
}

bool SpinDownModifier::BeginFrame(float dt) {
    // The same clamped factor as in DragModifier, applied to the turning rate: at the limit the
    // spin stops and does not change direction.
    m_factor = std::max(0.0f, 1.0f - drag * dt);
    return true;
}

bool SpinDownModifier::UpdateParticle(float /*dt*/, uint32_t index) {
    // Changes the rate and not the angle. SpinModifier turns it into movement, so whether this
    // step already feels the change depends on which of the two runs first.
    m_spinrate->Float(index) *= m_factor;
    return true;
}

// Tile Randomizer ----------------------------------------------------------------------------

bool TileRandomizerModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    decls.Add("numtilesu", 0, kModifierFloat, 1, 1, &numtilesu);
    decls.Add("numtilesv", 1, kModifierFloat, 1, 1, &numtilesv);
    return true;
}

bool TileRandomizerModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    m_tileU = buffer->RequestByte("tileu");
    m_tileV = buffer->RequestByte("tilev");
    return m_tileU != nullptr && m_tileV != nullptr;
}

namespace {

// A tile count beyond a byte is out of the atlas anyway. The counts come from the file,
// where "nan" parses, and "inf" times a draw of 0 gives NaN: NaN takes the first tile.
uint8_t TileIndex(float draw) {
    if (!(draw > 0.0f)) {
        return 0;
    }
    // The bound comes before the cast because converting a float that does not fit into a byte is
    // undefined in C++.
    return draw < 255.0f ? static_cast<uint8_t>(draw) : uint8_t{255};
}

} // namespace

bool TileRandomizerModifier::InitParticle(uint32_t index, float /*dt*/) {
    const float r1 = RandomUnitFloat();
    const float r2 = RandomUnitFloat();
    // The cast drops the fraction, and the factor just below 1 keeps a draw of 1 inside the atlas:
    // with 4 tiles it gives 3.9996 and so tile 3, where the plain product would give 4.
    m_tileU->Byte(index) = TileIndex(r1 * 0.9999f * numtilesu);
    m_tileV->Byte(index) = TileIndex(r2 * 0.9999f * numtilesv);
    return true;
}

// Color --------------------------------------------------------------------------------------

bool ColorModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    // Sixteen floats, matching the four keys of four channels that ColorEnvelope4 reads.
    decls.Add("Color", 0, kModifierFloat, 48, 16, color.values);
    decls.Add("Age", 1, kModifierFloat, 128, 2, color.times);
    return true;
}

bool ColorModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    m_color = buffer->RequestColor("color");
    m_time = buffer->RequestOptionalFloat("time", 1.0f);
    return m_color != nullptr && m_time != nullptr;
}

bool ColorModifier::InitParticle(uint32_t index, float /*dt*/) {
    // Copies the first key, which is what Evaluate gives at time 0, so the particle has its
    // starting colour before its first update.
    std::copy(color.values, color.values + 4, m_color->Floats(index));
    return true;
}

bool ColorModifier::UpdateParticle(float /*dt*/, uint32_t index) {
    // Writes alpha as well as the other channels. When Fade works on the same particles, whichever
    // of the two runs later decides the alpha.
    color.Evaluate(m_time->Float(index), m_color->Floats(index));
    return true;
}

// Flutter ------------------------------------------------------------------------------------

bool FlutterModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    decls.Add("accel", 0, kModifierFloat, 1, 1, &accel);
    return true;
}

bool FlutterModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    // The same random push acts on either column. On velocity it works as an acceleration and
    // builds up speed; on position it is a direct jitter that leaves the velocity unchanged.
    m_target = buffer->RequestVector(m_typeId == kVelocityTypeId ? "velocity" : "position");
    return m_target != nullptr;
}

bool FlutterModifier::UpdateParticle(float dt, uint32_t index) {
    const float r1 = RandomUnitFloat();
    const float r2 = RandomUnitFloat();
    float* v = m_target->Floats(index);
    // Maps the draw to a range from -1 to 1, so pushes cancel out on average: accel 4, a draw of
    // 0.75 and a step of 0.1 add 0.2. Only x and z are pushed, each with its own draw; y is left
    // alone.
    v[0] = v[0] + accel * (2.0f * r2 - 1.0f) * dt;
    v[2] = v[2] + dt * (accel * (2.0f * r1 - 1.0f));
    return true;
}

// Drift --------------------------------------------------------------------------------------

bool DriftModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    decls.Add("velocity", 0, kModifierFloat, 1, 3, velocity);
    return true;
}

bool DriftModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    m_position = buffer->RequestVector("position");
    return m_position != nullptr;
}

// Adds one constant velocity, shared by all particles, straight to the position. The velocity
// column is not involved, so Drag and Gravity do not alter the drift.
bool DriftModifier::UpdateParticle(float dt, uint32_t index) {
    float* p = m_position->Floats(index);
    p[0] += velocity[0] * dt;
    p[1] += velocity[1] * dt;
    p[2] += velocity[2] * dt;
    return true;
}

// Registry -----------------------------------------------------------------------------------

void RegisterParticleModifiers(ParticleElementRegistry& registry) {
    // These two rows have no creator: their names and ids are entered, but the rows offer no
    // function to make an element with.
    registry.Register("Base", 0, nullptr);
    registry.Register("Collision Plane", 11, nullptr);
    registry.Register("Age", AgeModifier::kTypeId, &CreateParticleElement<AgeModifier>);
    registry.Register("Velocity", VelocityModifier::kTypeId,
                      &CreateParticleElement<VelocityModifier>);
    registry.Register("Gravity", GravityModifier::kTypeId, &CreateParticleElement<GravityModifier>);
    registry.Register("Drag", DragModifier::kTypeId, &CreateParticleElement<DragModifier>);
    registry.Register("Fade", FadeModifier::kTypeId, &CreateParticleElement<FadeModifier>);
    registry.Register("Size", SizeModifier::kTypeId, &CreateParticleElement<SizeModifier>);
    registry.Register("Size Randomizer", SizeRandomizerModifier::kTypeId,
                      &CreateParticleElement<SizeRandomizerModifier>);
    registry.Register("Spin", SpinModifier::kTypeId, &CreateParticleElement<SpinModifier>);
    registry.Register("Spin Down", SpinDownModifier::kTypeId,
                      &CreateParticleElement<SpinDownModifier>);
    registry.Register("Tile Randomizer", TileRandomizerModifier::kTypeId,
                      &CreateParticleElement<TileRandomizerModifier>);
    registry.Register("Collision Kill", CollisionKillModifier::kTypeId,
                      &CreateParticleElement<CollisionKillModifier>);
    registry.Register("Collision Spawn", CollisionSpawnModifier::kTypeId,
                      &CreateParticleElement<CollisionSpawnModifier>);
    registry.Register("Color", ColorModifier::kTypeId, &CreateParticleElement<ColorModifier>);
    registry.Register("Flutter Velocity", FlutterModifier::kVelocityTypeId, &CreateFlutterVelocity);
    registry.Register("Flutter Position", FlutterModifier::kPositionTypeId, &CreateFlutterPosition);
    registry.Register("Drift", DriftModifier::kTypeId, &CreateParticleElement<DriftModifier>);
}
