/*
 * Lights vertices on the CPU in two phases. Setup runs first: it reads the device's states once,
 * resolves where each material colour comes from, and keeps the usable enabled lights in camera
 * space. LightVertex then uses only that stored state and the vertex passed in, adding up ambient,
 * diffuse and specular light separately before multiplying the sums by the material. It changes no
 * members, so one Setup serves many vertices, but later changes to device lights or states are not
 * seen until Setup runs again.
 */
#include "platform/gpu/shading/VertexLighting.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/raster/ColourCodec.h"

#include <cmath>

namespace amv::gpu {

namespace {

void Copy4(const ColorValue& c, float out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Leaves v untouched and returns false for a zero, infinite or NaN length. The negated comparison
// is what catches NaN, since every ordered comparison with NaN is false.
bool Normalise(float v[3]) {
    const float length = std::sqrt(Dot(v, v));
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        v[k] /= length;
    }
    return true;
}

} // namespace

void VertexLighting::Setup(const Device& device, const Matrix& view, bool vertexHasDiffuse,
                           bool vertexHasSpecular) {
    // The vector is refilled on every call, so lights from an earlier Setup do not linger.
    m_lights.clear();
    m_material = device.GetMaterial();
    UnpackArgb(device.GetRenderState(RenderState::Ambient), m_globalAmbient);
    const bool colourVertex = device.GetRenderState(RenderState::ColorVertex) != 0;
    // A source naming a colour the vertex lacks falls back to the material.
    auto source = [&](uint32_t state) {
        // With vertex colours switched off the state is not consulted at all. The vertexHasDiffuse
        // and vertexHasSpecular flags matter to LightVertex too: it reads the vertex's colour
        // pointers when a source still names them.
        const uint32_t value = colourVertex ? device.GetRenderState(state) : 0;
        if ((value == MaterialSource::Color1 && !vertexHasDiffuse) ||
            (value == MaterialSource::Color2 && !vertexHasSpecular) || value > 2) {
            return MaterialSource::Material;
        }
        return value;
    };
    m_diffuseSource = source(RenderState::DiffuseMaterialSource);
    m_specularSource = source(RenderState::SpecularMaterialSource);
    m_ambientSource = source(RenderState::AmbientMaterialSource);
    m_emissiveSource = source(RenderState::EmissiveMaterialSource);
    m_specularEnable = device.GetRenderState(RenderState::SpecularEnable) != 0;
    m_localViewer = device.GetRenderState(RenderState::LocalViewer) != 0;

    // Only the slots ever set: a draw asks this once, and the device allows 1024 lights.
    const uint32_t slots = device.GetLightSlotCount();
    for (uint32_t index = 0; index < slots; ++index) {
        Light light;
        if (!device.IsLightEnabled(index) || device.GetLight(index, light) != Result::Ok) {
            continue;
        }
        ActiveLight a{};
        a.type = light.type;
        Copy4(light.diffuse, a.diffuse);
        Copy4(light.specular, a.specular);
        Copy4(light.ambient, a.ambient);
        const Vec3& p = light.position;
        const Vec3& d = light.direction;
        for (int c = 0; c < 3; ++c) {
            // Row-vector transform: positions take the translation in row 3, while directions
            // below use only the upper 3x3 part.
            a.position[c] =
                p.x * view.m[0][c] + p.y * view.m[1][c] + p.z * view.m[2][c] + view.m[3][c];
            a.direction[c] = d.x * view.m[0][c] + d.y * view.m[1][c] + d.z * view.m[2][c];
        }
        // Point lights skip the normalisation because LightVertex never reads their direction.
        if (light.type != LightType::Point && !Normalise(a.direction)) {
            // A directional or spot light without a direction lights nothing.
            continue;
        }
        a.range = light.range;
        a.falloff = light.falloff;
        a.attenuation[0] = light.attenuation0;
        a.attenuation[1] = light.attenuation1;
        a.attenuation[2] = light.attenuation2;
        // Cone angles are full angles, so half of each is measured from the axis. Storing cosines
        // lets LightVertex compare them with a dot product instead of calling an inverse cosine
        // per vertex.
        a.cosHalfTheta = std::cos(light.theta * 0.5f);
        a.cosHalfPhi = std::cos(light.phi * 0.5f);
        m_lights.push_back(a);
    }
}

void VertexLighting::LightVertex(const LitVertexInput& in, float diffuse[4],
                                 float specular[4]) const {
    float matDiffuse[4];
    float matSpecular[4];
    float matAmbient[4];
    float matEmissive[4];
    // Any source other than the two vertex colours ends at the material. A vertex must supply a
    // non-null colour for each kind Setup was told it has, otherwise the fallback here would
    // quietly take the material.
    auto pick = [&](uint32_t source, const ColorValue& material, float out[4]) {
        const float* from = source == MaterialSource::Color1   ? in.diffuse
                            : source == MaterialSource::Color2 ? in.specular
                                                               : nullptr;
        if (from != nullptr) {
            for (int k = 0; k < 4; ++k) {
                out[k] = from[k];
            }
        } else {
            Copy4(material, out);
        }
    };
    pick(m_diffuseSource, m_material.diffuse, matDiffuse);
    pick(m_specularSource, m_material.specular, matSpecular);
    pick(m_ambientSource, m_material.ambient, matAmbient);
    pick(m_emissiveSource, m_material.emissive, matEmissive);

    float ambientSum[3] = {m_globalAmbient[0], m_globalAmbient[1], m_globalAmbient[2]};
    float diffuseSum[3] = {0.0f, 0.0f, 0.0f};
    float specularSum[3] = {0.0f, 0.0f, 0.0f};
    // Without a local viewer every vertex uses the same direction to the eye, straight back along
    // the camera's z axis. With one, the eye is the camera-space origin, so the direction is the
    // negated position; a vertex exactly at the origin returns to the fixed direction.
    float toEye[3] = {0.0f, 0.0f, -1.0f};
    if (m_localViewer) {
        toEye[0] = -in.position[0];
        toEye[1] = -in.position[1];
        toEye[2] = -in.position[2];
        if (!Normalise(toEye)) {
            toEye[0] = toEye[1] = 0.0f;
            toEye[2] = -1.0f;
        }
    }
    for (const ActiveLight& light : m_lights) {
        float toLight[3];
        float scale = 1.0f;
        if (light.type == LightType::Directional) {
            toLight[0] = -light.direction[0];
            toLight[1] = -light.direction[1];
            toLight[2] = -light.direction[2];
        } else {
            for (int c = 0; c < 3; ++c) {
                toLight[c] = light.position[c] - in.position[c];
            }
            const float distance = std::sqrt(Dot(toLight, toLight));
            // Leaving the loop body here, or outside the spot cone below, drops the light's
            // ambient share as well as its diffuse and specular.
            if (distance > light.range) {
                continue;
            }
            // At zero distance toLight stays a zero vector, so a point light there adds ambient
            // only.
            if (distance > 0.0f) {
                for (float& c : toLight) {
                    c /= distance;
                }
            }
            // With attenuation terms 1, 0 and 0.25 at distance 2 the denominator is 1 + 0 + 1 = 2,
            // so the light arrives at half strength.
            const float denominator = light.attenuation[0] + light.attenuation[1] * distance +
                                      light.attenuation[2] * distance * distance;
            // No attenuation terms at all: the light does not fade (rather than divide by zero).
            scale = denominator > 0.0f ? 1.0f / denominator : 1.0f;
            if (light.type == LightType::Spot) {
                // Cosine of the angle between the spot's axis and the line from light to vertex; a
                // larger value is nearer the axis. Inside the inner cone the scale is left alone.
                const float rho = -Dot(light.direction, toLight);
                if (rho <= light.cosHalfPhi) {
                    continue;
                }
                if (rho <= light.cosHalfTheta) {
                    const float span = light.cosHalfTheta - light.cosHalfPhi;
                    // Runs from 0 at the outer cone to 1 at the inner one. With cosines 0.7 outer
                    // and 0.9 inner, rho 0.8 gives t = 0.5, and a falloff of 2 turns that into
                    // 0.25.
                    const float t = span > 0.0f ? (rho - light.cosHalfPhi) / span : 1.0f;
                    scale *= light.falloff == 1.0f ? t : std::pow(t, light.falloff);
                }
            }
        }
        // Ambient is added before the facing test, so surfaces turned away from the light still
        // receive it.
        for (int c = 0; c < 3; ++c) {
            ambientSum[c] += scale * light.ambient[c];
        }
        // The normal is used at the length it arrives with, so an unnormalised one scales the
        // diffuse term and alters the highlight.
        const float nDotL = Dot(in.normal, toLight);
        if (nDotL > 0.0f) {
            for (int c = 0; c < 3; ++c) {
                diffuseSum[c] += scale * nDotL * light.diffuse[c];
            }
            // A power of zero would make pow return 1 for every angle, so it counts as no
            // highlight rather than a full one.
            if (m_specularEnable && m_material.power > 0.0f) {
                float half[3] = {toLight[0] + toEye[0], toLight[1] + toEye[1],
                                 toLight[2] + toEye[2]};
                // Light and eye in exactly opposite directions sum to zero, which has no half
                // vector and gives no highlight.
                if (Normalise(half)) {
                    const float nDotH = Dot(in.normal, half);
                    if (nDotH > 0.0f) {
                        const float power = std::pow(nDotH, m_material.power);
                        for (int c = 0; c < 3; ++c) {
                            specularSum[c] += scale * power * light.specular[c];
                        }
                    }
                }
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        // The sums are not clamped here, so several bright lights can push a channel above 1.
        diffuse[c] = matEmissive[c] + matAmbient[c] * ambientSum[c] + matDiffuse[c] * diffuseSum[c];
        specular[c] = matSpecular[c] * specularSum[c];
    }
    // Alpha bypasses the lights entirely.
    diffuse[3] = matDiffuse[3];
    specular[3] = matSpecular[3];
}

} // namespace amv::gpu
