#pragma once

#include "platform/gpu/GpuTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Fixed-function vertex lighting in camera space: directional, point and spot lights over the
// material, with the material's colours taken from the vertex where the material sources say.

namespace amv::gpu {

class Device;

struct LitVertexInput {
    float position[3];    // camera space
    float normal[3];      // camera space, as transformed (normalised only when asked)
    const float* diffuse; // the vertex's colours, or null when the vertex has none
    const float* specular;
};

class VertexLighting {
public:
    // Reads lights, material, ambient and the material-source states; the lights are turned
    // into camera space with the view matrix.
    void Setup(const Device& device, const Matrix& view, bool vertexHasDiffuse,
               bool vertexHasSpecular);

    // Lit diffuse (alpha from the diffuse source) and specular (alpha from the specular source).
    void LightVertex(const LitVertexInput& in, float diffuse[4], float specular[4]) const;

    size_t GetActiveLightCount() const { return m_lights.size(); }

private:
    struct ActiveLight {
        uint32_t type;
        float diffuse[4];
        float specular[4];
        float ambient[4];
        float position[3];  // camera space
        float direction[3]; // camera space, towards where the light shines, normalised
        float range;
        float falloff;
        float attenuation[3];
        float cosHalfTheta;
        float cosHalfPhi;
    };

    std::vector<ActiveLight> m_lights;
    Material m_material;
    float m_globalAmbient[4] = {};
    uint32_t m_diffuseSource = 0;
    uint32_t m_specularSource = 0;
    uint32_t m_ambientSource = 0;
    uint32_t m_emissiveSource = 0;
    bool m_specularEnable = false;
    bool m_localViewer = true;
};

} // namespace amv::gpu
