/*
 * Lays out a wavy height field as a triangle mesh, with vertices in rows along z so that the index
 * loop can find each quad's corners by arithmetic, and shares one copy between its users.
 */
#pragma once

#include "platform/physics/PhysicsTypes.h"

#include <cmath>
#include <cstdint>
#include <vector>

// The physics benchmarks' terrain: 100 x 100 quads of 1 m, 20,000 triangles of gentle waves
// round the origin.
struct BenchTerrain {
    static constexpr int kGrid = 100;

    static float Height(float x, float z) { return std::sin(x * 0.3f) * std::cos(z * 0.2f); }

    BenchTerrain() {
        for (int z = 0; z <= kGrid; ++z) {
            for (int x = 0; x <= kGrid; ++x) {
                const float fx = static_cast<float>(x) - kGrid / 2.0f;
                const float fz = static_cast<float>(z) - kGrid / 2.0f;
                vertices.push_back({fx, Height(fx, fz), fz});
            }
        }
        for (int z = 0; z < kGrid; ++z) {
            for (int x = 0; x < kGrid; ++x) {
                const auto a = static_cast<uint32_t>(z * (kGrid + 1) + x);
                const uint32_t b = a + 1;
                const uint32_t c = a + kGrid + 1;
                const uint32_t d = c + 1;
                // With 101 vertices a row, the first quad has a = 0, b = 1, c = 101 and d = 102.
                // This corner order turns the normals of both triangles towards +y.
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        }
    }

    static const BenchTerrain& Shared() {
        static const BenchTerrain terrain;
        return terrain;
    }

    std::vector<amv::physics::Vec3> vertices;
    std::vector<uint32_t> indices;
};
