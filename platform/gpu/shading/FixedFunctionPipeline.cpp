/*
 * Does the vertex and pixel work of fixed-function draws: transform, lighting, texture
 * coordinates, combiner stages and fog. Begin must run first: it copies the device's state into
 * members, which the other methods read but don't change, and answers how many attributes the
 * vertices need interpolated. ProcessVertex writes those attributes, and their interpolated values
 * come back either through ShadePixel, one pixel at a time, or through the function GetSpanColour
 * picks, a run at a time. The remaining queries inspect the same members to tell a caller when a
 * draw is simple enough for a more direct path.
 */
#include "platform/gpu/shading/FixedFunctionPipeline.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/raster/ColourCodec.h"
#include "platform/gpu/raster/RasterTypes.h"

#include <bit>
#include <cmath>

namespace amv::gpu {

namespace {

// With row vectors the product applies a first and then b, which is why Begin passes world before
// view. The result is built in a local matrix, so either argument may also be the destination.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[row][k] * b.m[k][column];
            }
            out.m[row][column] = sum;
        }
    }
    return out;
}

// Components a vertex element of the type carries.
uint32_t ComponentCount(uint8_t type) {
    // Types not listed count as four components, so a new narrower type needs its own case here;
    // otherwise Begin would take the wrong component as the divisor of a projected coordinate.
    switch (type) {
    case DeclType::Float1:
        return 1;
    case DeclType::Float2:
    case DeclType::Short2:
    case DeclType::Short2N:
    case DeclType::UShort2N:
    case DeclType::Float16x2:
        return 2;
    case DeclType::Float3:
    case DeclType::UDec3:
    case DeclType::Dec3N:
        return 3;
    default:
        return 4;
    }
}

// Row vector (x, y, z, w) times m.
void Transform4(const float in[4], const Matrix& m, float out[4]) {
    // in is read again for each column, so out must not overlap it: the first result written would
    // spoil the later sums.
    for (int c = 0; c < 4; ++c) {
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
    }
}

// The inverse of m by Gauss-Jordan elimination in double precision; false when m is singular.
bool Invert4(const Matrix& m, double out[4][4]) {
    // The left half starts as m and the right half as the identity. The row steps that turn the
    // left into the identity turn the right into the inverse.
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m.m[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; ++c) {
        // The row with the largest magnitude in this column becomes the pivot, which limits
        // rounding error and finds a usable row when the diagonal entry is zero.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) {
                pivot = r;
            }
        }
        // The negated comparison also catches a NaN pivot, for which a plain test against zero
        // would be false. On this exit out has not been written, so callers must not read it after
        // false.
        if (!(std::fabs(a[pivot][c]) > 0.0) || !std::isfinite(a[pivot][c])) {
            return false;
        }
        if (pivot != c) {
            for (int k = 0; k < 8; ++k) {
                const double t = a[c][k];
                a[c][k] = a[pivot][k];
                a[pivot][k] = t;
            }
        }
        const double inv = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k) {
            a[c][k] *= inv;
        }
        for (int r = 0; r < 4; ++r) {
            // The pivot row must be skipped, or it would be subtracted from itself and become
            // zero.
            if (r != c && a[r][c] != 0.0) {
                // The factor is saved first because the loop overwrites a[r][c] when k reaches c.
                const double f = a[r][c];
                for (int k = 0; k < 8; ++k) {
                    a[r][k] -= f * a[c][k];
                }
            }
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[r][c] = a[r][c + 4];
        }
    }
    return true;
}

// The inverse transpose of m's 3x3 part, or that part as it is when singular.
void NormalMatrixFrom3x3(const Matrix& m, float out[3][3]) {
    const auto& a = m.m;
    // The first row's cofactors serve twice: expanded along that row they give the determinant,
    // and they are the first row of the cofactor matrix below. For a scale of (2, 1, 1), c00 is 1
    // and det is 2, so out[0][0] is 0.5: normals shrink along the axis where positions stretch.
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // Very large entries can overflow the determinant to infinity, and dividing by that would
    // flatten the normals to zero, so such a matrix is handled like a singular one.
    if (det != 0.0f && std::isfinite(det)) {
        const float inv = 1.0f / det;
        // Inverse transpose as applied to a row vector n: n' = n * (M^-1)^T, i.e. n'_c =
        // sum_r n_r * cofactor(c, r) / det.
        const float cof[3][3] = {
            {c00, c01, c02},
            {a[0][2] * a[2][1] - a[0][1] * a[2][2], a[0][0] * a[2][2] - a[0][2] * a[2][0],
             a[0][1] * a[2][0] - a[0][0] * a[2][1]},
            {a[0][1] * a[1][2] - a[0][2] * a[1][1], a[0][2] * a[1][0] - a[0][0] * a[1][2],
             a[0][0] * a[1][1] - a[0][1] * a[1][0]},
        };
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                out[r][c] = cof[r][c] * inv;
            }
        }
    } else {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                out[r][c] = a[r][c];
            }
        }
    }
}

void Normalise3(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector, or one whose squares overflow, keeps its value instead of becoming NaN or
    // zero. Callers therefore can't rely on unit length afterwards.
    if (length > 0.0f && std::isfinite(length)) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

} // namespace

// Takes a snapshot of the device's state for a draw. Later state changes to transforms, stages or
// fog have no effect on the copied values until Begin runs again. The result is the number of
// leading attributes to interpolate, and it must cover every slot the pixel side reads.
int FixedFunctionPipeline::Begin(const Device& device, const VertexDeclaration& declaration,
                                 bool pretransformed) {
    m_pretransformed = pretransformed;
    m_has = declaration.GetHasMask();
    // Sizes from an earlier declaration would otherwise survive for sets this one lacks. Zero
    // marks an absent set, which ProcessVertex treats as having two components.
    for (uint32_t& components : m_setComponents) {
        components = 0;
    }
    for (const VertexElement& e : declaration.GetElements()) {
        // Stream 0xFF marks an entry that carries no data, and a usage index of 8 or more has no
        // place among the sets recorded here.
        if (e.stream != 0xFF && e.usage == DeclUsage::TexCoord && e.usageIndex < 8) {
            m_setComponents[e.usageIndex] = ComponentCount(e.type);
        }
    }

    Matrix world;
    Matrix view;
    Matrix projection;
    device.GetTransform(TransformState::World, world);
    device.GetTransform(TransformState::View, view);
    device.GetTransform(TransformState::Projection, projection);
    m_worldView = Multiply(world, view);
    // Normals go through the inverse transpose of the whole world-view matrix, its 3x3 part
    // taken after inverting, so that non-uniform scales keep them perpendicular and a
    // projective last column turns them as the real platform does. For an affine matrix that
    // is the inverse transpose of the 3x3 part, computed directly. A singular matrix falls back
    // to its 3x3 part's inverse transpose, and passes normals as they are when that too is
    // singular.
    const auto& wv = m_worldView.m;
    const bool affine =
        wv[0][3] == 0.0f && wv[1][3] == 0.0f && wv[2][3] == 0.0f && wv[3][3] == 1.0f;
    // Filled by Invert4 for non-affine matrices alone, and read just where that call succeeded.
    double inverse[4][4];
    if (!affine && Invert4(m_worldView, inverse)) {
        // n' = n (M^-1)^T for a row vector n.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m_normalMatrix[r][c] = static_cast<float>(inverse[c][r]);
            }
        }
    } else {
        NormalMatrixFrom3x3(m_worldView, m_normalMatrix);
    }
    m_normalize = device.GetRenderState(RenderState::NormalizeNormals) != 0;
    m_localViewer = device.GetRenderState(RenderState::LocalViewer) != 0;

    // Pretransformed vertices are never lit: ProcessVertex computes no view position or normal for
    // them.
    m_lightingOn = !pretransformed && device.GetRenderState(RenderState::Lighting) != 0;
    if (m_lightingOn) {
        // The two flags must come from the same m_has bits that ProcessVertex tests when it
        // chooses between passing a vertex colour and passing null.
        m_lighting.Setup(device, view, (m_has & VertexHas::Diffuse) != 0,
                         (m_has & VertexHas::Specular) != 0);
    }

    UnpackArgb(device.GetRenderState(RenderState::TextureFactor), m_textureFactor);
    m_stageCount = 0;
    int lastSampled = -1;
    // The cascade ends at the first disabled stage. Entries past m_stageCount may still hold an
    // earlier draw's setup, so readers must stay below that count.
    for (uint32_t s = 0; s < kCombinerStages; ++s) {
        StageSetup& stage = m_stages[s];
        stage.colourOp = device.GetTextureStageState(s, StageState::ColorOp);
        if (stage.colourOp == TextureOp::Disable || stage.colourOp == 0 ||
            stage.colourOp > TextureOp::Lerp) {
            // Unknown operations end the cascade as DISABLE does.
            stage.colourOp = TextureOp::Disable;
            break;
        }
        stage.colourArg[0] = device.GetTextureStageState(s, StageState::ColorArg0);
        stage.colourArg[1] = device.GetTextureStageState(s, StageState::ColorArg1);
        stage.colourArg[2] = device.GetTextureStageState(s, StageState::ColorArg2);
        stage.alphaOp = device.GetTextureStageState(s, StageState::AlphaOp);
        stage.alphaArg[0] = device.GetTextureStageState(s, StageState::AlphaArg0);
        stage.alphaArg[1] = device.GetTextureStageState(s, StageState::AlphaArg1);
        stage.alphaArg[2] = device.GetTextureStageState(s, StageState::AlphaArg2);
        stage.resultArg = device.GetTextureStageState(s, StageState::ResultArg);
        UnpackArgb(device.GetTextureStageState(s, StageState::Constant), stage.constant);
        StageCoords& coords = m_coords[s];
        // Decided from the operations and arguments, so a texture that is bound but not read costs
        // no sampling and no interpolated coordinates.
        coords.sampled = StageReadsTexture(stage);
        // Binding null for a stage that reads no texture also replaces the view an earlier Begin
        // left there.
        m_views[s].Bind(coords.sampled ? device.GetTexture(s) : nullptr);
        // The stage wants a texture but has none to read. It is rewritten not to need one and
        // still counted, so the stages after it keep running.
        if (coords.sampled && m_views[s].IsEmpty()) {
            PassCurrentWithoutTexture(stage);
            coords.sampled = false;
        }
        ++m_stageCount;
        // The sampler and the other coordinate fields keep old values for such a stage, so code
        // must test sampled before it reads them.
        if (!coords.sampled) {
            continue;
        }
        m_samplers[s] = SamplerSetup::FromDevice(device, s);
        // The low half names a coordinate set and the high half a way of generating coordinates.
        // An index of 0x00020001 gives set 1 and generate 0x00020000; a set number of 8 or more
        // falls back to set 0.
        const uint32_t index = device.GetTextureStageState(s, StageState::TexCoordIndex);
        coords.set = (index & 0xffffu) < 8 ? (index & 0xffffu) : 0;
        coords.generate = pretransformed ? 0 : (index & 0xffff0000u);
        const uint32_t flags = device.GetTextureStageState(s, StageState::TextureTransformFlags);
        // Pretransformed vertices bypass the texture matrix, and a count above 4 is treated as no
        // transform.
        coords.count = pretransformed ? 0 : (flags & 0xffu) <= 4 ? (flags & 0xffu) : 0;
        // Without a transform the projected divide uses the set's own last component.
        const uint32_t divisor = coords.count != 0 ? coords.count : m_setComponents[coords.set];
        // The divide needs a component besides the divisor. A count of 3 with the projected flag
        // stores divisor index 2, so ShadeOne divides by c[2]; a count of 1, or an absent set
        // without a transform, turns the divide off.
        coords.projected = (flags & TextureTransformFlag::Projected) != 0 && divisor >= 2;
        coords.divisor = divisor >= 2 ? divisor - 1 : 0;
        device.GetTransform(TransformState::Texture0 + s, coords.matrix);
        lastSampled = static_cast<int>(s);
    }

    m_specularAdd = device.GetRenderState(RenderState::SpecularEnable) != 0;
    m_fogOn = device.GetRenderState(RenderState::FogEnable) != 0;
    const uint32_t tableMode = device.GetRenderState(RenderState::FogTableMode);
    const uint32_t vertexMode = device.GetRenderState(RenderState::FogVertexMode);
    // Table fog takes precedence: when its mode is valid, vertex fog is not used at all. A mode
    // above Linear counts as none, for both kinds.
    m_tableFog = m_fogOn && tableMode != FogMode::None && tableMode <= FogMode::Linear;
    // Pretransformed vertices have no eye-space position to measure, so under vertex fog
    // ProcessVertex takes their factor from the vertex itself.
    m_vertexFogComputed = m_fogOn && !m_tableFog && !pretransformed &&
                          vertexMode != FogMode::None && vertexMode <= FogMode::Linear;
    m_rangeFog = device.GetRenderState(RenderState::RangeFogEnable) != 0;
    FogParams params;
    // Render states are 32-bit integers, and these three carry the bit pattern of a float, so a
    // numeric conversion would give wrong distances.
    params.start = BitsToFloat(device.GetRenderState(RenderState::FogStart));
    params.end = BitsToFloat(device.GetRenderState(RenderState::FogEnd));
    params.density = BitsToFloat(device.GetRenderState(RenderState::FogDensity));
    m_tableFogParams = params;
    m_tableFogParams.mode = tableMode;
    m_vertexFogParams = params;
    m_vertexFogParams.mode = vertexMode;
    UnpackArgb(device.GetRenderState(RenderState::FogColor), m_fogColour);
    // Table fog reads eye depth (w) under a perspective projection, the depth buffer's z
    // otherwise; distances then mean the same in both fog kinds.
    m_tableFogUsesW = !pretransformed && projection.m[2][3] != 0.0f;

    // Both colours are interpolated even when no texture is. If stage 1 is the last sampled one,
    // the count becomes kAttrTexCoord0 + 8, which takes in stage 0's slot whether or not that
    // stage samples.
    int attributes = kAttrSpecular + 4;
    if (lastSampled >= 0) {
        attributes = kAttrTexCoord0 + 4 * (lastSampled + 1);
    }
    // The per-vertex fog factor has a slot of its own, so the full count is needed to have it
    // interpolated. Table fog works from depth and needs no slot.
    if (m_fogOn && !m_tableFog) {
        attributes = kMaxAttributes;
    }
    return attributes;
}

// Writes the attributes of out and nothing else in it; the vertex's position is not produced here.
// The layout must agree with the slots ShadeOne and the span functions read.
void FixedFunctionPipeline::ProcessVertex(const FetchedVertex& in, RasterVertex& out) const {
    float* attr = out.attributes;
    float viewPosition[3] = {0.0f, 0.0f, 0.0f};
    float viewNormal[3] = {0.0f, 0.0f, 0.0f};
    // For pretransformed vertices the view position and normal stay zero. Nothing below uses them
    // then, because Begin has switched off lighting, generated coordinates and computed fog.
    const bool needView = !m_pretransformed;
    if (needView) {
        const float p[4] = {in.position[0], in.position[1], in.position[2], 1.0f};
        float v[4];
        Transform4(p, m_worldView, v);
        viewPosition[0] = v[0];
        viewPosition[1] = v[1];
        viewPosition[2] = v[2];
        for (int c = 0; c < 3; ++c) {
            viewNormal[c] = in.normal[0] * m_normalMatrix[0][c] +
                            in.normal[1] * m_normalMatrix[1][c] +
                            in.normal[2] * m_normalMatrix[2][c];
        }
        // The inverse transpose changes lengths: a world-view scale of 2 leaves a unit normal at
        // length 0.5. Unless normalising is enabled, that length reaches lighting and the
        // generated coordinates as it is.
        if (m_normalize) {
            Normalise3(viewNormal);
        }
    }

    if (m_lightingOn) {
        LitVertexInput lit{};
        for (int c = 0; c < 3; ++c) {
            lit.position[c] = viewPosition[c];
            lit.normal[c] = viewNormal[c];
        }
        // Null tells the lighting that the declaration has no such colour, matching what Setup was
        // told in Begin.
        lit.diffuse = (m_has & VertexHas::Diffuse) != 0 ? in.diffuse : nullptr;
        lit.specular = (m_has & VertexHas::Specular) != 0 ? in.specular : nullptr;
        m_lighting.LightVertex(lit, attr + kAttrDiffuse, attr + kAttrSpecular);
    } else {
        // These are copied whether or not the declaration has colours, so the fetched vertex must
        // hold usable defaults for missing ones.
        for (int k = 0; k < 4; ++k) {
            attr[kAttrDiffuse + k] = in.diffuse[k];
            attr[kAttrSpecular + k] = in.specular[k];
        }
    }

    for (uint32_t s = 0; s < m_stageCount; ++s) {
        const StageCoords& coords = m_coords[s];
        if (!coords.sampled) {
            continue;
        }
        // Generated coordinates have three components unless a case says otherwise. The fourth
        // starts at 1 and reaches the slot when no transform follows.
        float source[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        uint32_t components = 3;
        switch (coords.generate) {
        case TexCoordIndexFlag::CameraSpaceNormal:
            source[0] = viewNormal[0];
            source[1] = viewNormal[1];
            source[2] = viewNormal[2];
            break;
        case TexCoordIndexFlag::CameraSpacePosition:
            source[0] = viewPosition[0];
            source[1] = viewPosition[1];
            source[2] = viewPosition[2];
            break;
        case TexCoordIndexFlag::CameraSpaceReflectionVector:
        case TexCoordIndexFlag::SphereMap: {
            // The unit vector from the vertex towards the viewer. Without a local viewer it is the
            // same for all vertices; with one it points back to the origin of view space, where
            // the camera sits.
            float eye[3] = {0.0f, 0.0f, -1.0f};
            if (m_localViewer) {
                eye[0] = -viewPosition[0];
                eye[1] = -viewPosition[1];
                eye[2] = -viewPosition[2];
                Normalise3(eye);
            }
            const float eDotN =
                eye[0] * viewNormal[0] + eye[1] * viewNormal[1] + eye[2] * viewNormal[2];
            float r[3];
            for (int c = 0; c < 3; ++c) {
                // The eye vector mirrored about the normal. With both at (0, 0, -1) the dot
                // product is 1 and r is (0, 0, -1). The formula expects a unit normal; another
                // length scales the first term by its square.
                r[c] = 2.0f * eDotN * viewNormal[c] - eye[c];
            }
            if (coords.generate == TexCoordIndexFlag::SphereMap) {
                // Maps the reflection into a circle centred on (0.5, 0.5). For r = (0, 0, -1), m
                // is 2 * sqrt(4) = 4 and the result is the centre. For r = (0, 0, 1), m is 0, and
                // the tests below put that case at the centre too instead of dividing by zero.
                const float m =
                    2.0f * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] - 1.0f) * (r[2] - 1.0f));
                source[0] = m > 0.0f ? r[0] / m + 0.5f : 0.5f;
                source[1] = m > 0.0f ? -r[1] / m + 0.5f : 0.5f;
                components = 2;
            } else {
                source[0] = r[0];
                source[1] = r[1];
                source[2] = r[2];
            }
            break;
        }
        // The vertex's own coordinates, also used for an unrecognised generation mode. An absent
        // set counts as two components, so the padding below puts the 1 in the third place.
        default:
            for (int k = 0; k < 4; ++k) {
                source[k] = in.texCoord[coords.set][k];
            }
            components = m_setComponents[coords.set] != 0 ? m_setComponents[coords.set] : 2;
            break;
        }
        // The slot belongs to the stage, not to the coordinate set, so two stages can read one set
        // through different matrices.
        float* slot = attr + kAttrTexCoord0 + 4 * s;
        if (coords.count == 0) {
            for (int k = 0; k < 4; ++k) {
                slot[k] = source[k];
            }
            continue;
        }
        // The coordinate is padded with a 1 right after its last component (a 2D coordinate
        // becomes (u, v, 1, 0)), so a 2D translation sits in the matrix's third row.
        float padded[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (uint32_t k = 0; k < components && k < 4; ++k) {
            padded[k] = source[k];
        }
        // A four-component coordinate has no room for the added 1, and writing it would run past
        // the array.
        if (components < 4) {
            padded[components] = 1.0f;
        }
        // Four results are stored whatever coords.count is. The count matters again just for the
        // projected divide, whose divisor Begin has already chosen from it.
        Transform4(padded, coords.matrix, slot);
    }

    // The sources are tried in order: the computed factor, the vertex's fog value, specular alpha,
    // then 1. Specular alpha comes from the fetched vertex, not from the lit colour written above.
    if (m_fogOn && !m_tableFog) {
        float factor = 1.0f;
        if (m_vertexFogComputed) {
            // Depth is the eye-space z's magnitude: geometry behind a right-handed camera's
            // origin, at negative z, fogs as its mirror image does.
            const float d = m_rangeFog ? std::sqrt(viewPosition[0] * viewPosition[0] +
                                                   viewPosition[1] * viewPosition[1] +
                                                   viewPosition[2] * viewPosition[2])
                                       : std::fabs(viewPosition[2]);
            factor = FogFactor(m_vertexFogParams, d);
        } else if ((m_has & VertexHas::Fog) != 0) {
            factor = in.fog;
        } else if ((m_has & VertexHas::Specular) != 0) {
            // The period's convention: a vertex without a fog value carries it in specular alpha.
            factor = in.specular[3];
        }
        attr[kAttrFog] = factor;
    } else {
        // The slot gets a defined value even when no pixel will read it.
        attr[kAttrFog] = 1.0f;
    }
}

namespace {

// Whether the two arguments are the texture and the diffuse colour (the current value, in
// stage 0), in either order and without modifiers.
bool TextureTimesDiffuse(uint32_t op, const uint32_t args[3]) {
    if (op != TextureOp::Modulate) {
        return false;
    }
    auto isDiffuse = [](uint32_t a) {
        return a == TextureArg::Diffuse || a == TextureArg::Current;
    };
    return (args[1] == TextureArg::Texture && isDiffuse(args[2])) ||
           (args[2] == TextureArg::Texture && isDiffuse(args[1]));
}

bool PowerOfTwo(uint32_t n) {
    // Zero needs its own test because 0 & (0 - 1) is 0 as well. For 16, 16 & 15 is 0; for 12, 12 &
    // 11 is 8.
    return n != 0 && (n & (n - 1)) == 0;
}

} // namespace

// Describes the draw as a single bilinear texture multiplied by diffuse. On false the span may
// already be partly filled, so the caller must ignore it and shade by another route.
bool FixedFunctionPipeline::GetTexturedSpan(TexturedSpan& span) const {
    const StageSetup& stage = m_stages[0];
    const StageCoords& coords = m_coords[0];
    const SamplerSetup& sampler = m_samplers[0];
    const TextureView& view = m_views[0];
    // The stage count and sampled are tested before the fields that depend on them, which may be
    // left over from an earlier draw.
    if (m_stageCount != 1 || m_specularAdd || m_fogOn || !coords.sampled || coords.generate != 0 ||
        coords.count != 0 || coords.projected || stage.resultArg != TextureArg::Current ||
        !TextureTimesDiffuse(stage.colourOp, stage.colourArg) ||
        !TextureTimesDiffuse(stage.alphaOp, stage.alphaArg) || view.IsEmpty() || view.IsCube() ||
        view.GetFormat() != Format::A8R8G8B8) {
        return false;
    }
    // One bilinear filter whatever the level of detail, on level 0 or on the levels each
    // pixel picks. Point sampling stays with the callback: a coordinate stepped rather than
    // computed may cross a texel edge.
    const bool linear = sampler.minFilter == TextureFilter::Linear;
    // With equal filters for magnification and minification, no pixel has to decide which of the
    // two applies.
    if (sampler.magFilter != sampler.minFilter || !linear) {
        return false;
    }
    auto addressFits = [](uint32_t mode, uint32_t n) {
        return mode == TextureAddress::Clamp || (mode == TextureAddress::Wrap && PowerOfTwo(n));
    };
    const uint32_t levelCount = view.GetLevelCount();
    // When this is false, just level 0 is checked and stored, and the level-choice fields set
    // further down are left untouched. Readers must therefore test mip first.
    span.mip = sampler.mipFilter != TextureFilter::None && levelCount > 1;
    for (uint32_t k = 0; k < (span.mip ? levelCount : 1); ++k) {
        const TextureLevel& level = view.GetLevel(0, k);
        // The limit on k has to hold before span.levels[k] is written. The address modes are
        // checked per level because a texture may wrap at a fitting size on one level and not on
        // the next.
        if (k >= static_cast<uint32_t>(kMaxSpanLevels) || level.width == 0 || level.height == 0 ||
            level.width > 4096 || level.height > 4096 ||
            !addressFits(sampler.addressU, level.width) ||
            !addressFits(sampler.addressV, level.height)) {
            return false;
        }
        span.levels[k] = {level.bits, static_cast<int>(level.pitch), static_cast<int>(level.width),
                          static_cast<int>(level.height)};
    }
    if (span.mip) {
        // A mip filter that is neither None nor Point is treated as linear.
        span.mipLinear = sampler.mipFilter != TextureFilter::Point;
        span.levelCount = static_cast<int>(levelCount);
        // The sampler's limit is capped at the last level: a maxMipLevel of 9 on a five-level
        // texture gives 4. The subtraction can't wrap, since mip requires more than one level.
        span.firstLevel = static_cast<int>(
            sampler.maxMipLevel < levelCount - 1 ? sampler.maxMipLevel : levelCount - 1);
        span.lodBias = sampler.lodBias;
        const TextureLevel& top = view.GetLevel(0, 0);
        // True when the sizes follow from level 0 by shifting, with 1 as the floor. An 8 by 2
        // texture must continue 4 by 1, 2 by 1, 1 by 1.
        bool halving = PowerOfTwo(top.width) && PowerOfTwo(top.height);
        for (uint32_t k = 1; k < levelCount && halving; ++k) {
            const TextureLevel& level = view.GetLevel(0, k);
            const uint32_t w = top.width >> k;
            const uint32_t h = top.height >> k;
            halving = level.width == (w > 0 ? w : 1) && level.height == (h > 0 ? h : 1);
        }
        span.halvingLevels = halving;
        // These equal log2 of the size just for powers of two: 256 gives 8, but 12 gives 2. They
        // are meaningful as such when halvingLevels is true.
        span.shiftU = std::countr_zero(top.width);
        span.shiftV = std::countr_zero(top.height);
    }
    const TextureLevel& level = view.GetLevel(0, 0);
    // Level 0 is repeated in the span's own fields, with or without mip mapping.
    span.bits = level.bits;
    span.pitch = static_cast<int>(level.pitch);
    span.width = static_cast<int>(level.width);
    span.height = static_cast<int>(level.height);
    span.bilinear = true;
    // addressFits let through clamp and wrap alone, so false here means wrap.
    span.clampU = sampler.addressU == TextureAddress::Clamp;
    span.clampV = sampler.addressV == TextureAddress::Clamp;
    span.coordBase = kAttrTexCoord0;
    return true;
}

bool FixedFunctionPipeline::ShadesDiffuseOnly() const {
    // Specular and fog are applied after the stages and would alter the colour even if the stages
    // pass diffuse through.
    if (m_specularAdd || m_fogOn) {
        return false;
    }
    // After a stage that selects it, the current value is the clamped diffuse colour too.
    auto selectsDiffuse = [](uint32_t op, const uint32_t args[3]) {
        auto plain = [](uint32_t a) {
            return a == TextureArg::Diffuse || a == TextureArg::Current;
        };
        return (op == TextureOp::SelectArg1 && plain(args[1])) ||
               (op == TextureOp::SelectArg2 && plain(args[2]));
    };
    // A draw with no active stages skips this loop and answers true. One stage that selects
    // something else, or writes its result elsewhere, is enough to answer false.
    for (uint32_t s = 0; s < m_stageCount; ++s) {
        const StageSetup& stage = m_stages[s];
        if (stage.resultArg != TextureArg::Current ||
            !selectsDiffuse(stage.colourOp, stage.colourArg) ||
            (stage.alphaOp != TextureOp::Disable &&
             !selectsDiffuse(stage.alphaOp, stage.alphaArg))) {
            return false;
        }
    }
    return true;
}

// The per-pixel callback. context must point to the pipeline whose Begin set up the draw. The
// constant true means that shading here never rejects a pixel.
bool FixedFunctionPipeline::ShadePixel(void* context, const PixelInput& in, float colour[4]) {
    static_cast<const FixedFunctionPipeline*>(context)->ShadeOne(in, colour);
    return true;
}

// Textures are sampled for the active stages first, then the stages are combined, then specular is
// added and fog is blended last. Fog must stay last so that it also covers the highlights.
void FixedFunctionPipeline::ShadeOne(const PixelInput& in, float colour[4]) const {
    const float* attr = in.attributes;
    float textures[kCombinerStages][4];
    for (uint32_t s = 0; s < m_stageCount; ++s) {
        const StageCoords& coords = m_coords[s];
        float* texel = textures[s];
        if (!coords.sampled) {
            // Read only by arguments the operation ignores.
            texel[0] = texel[1] = texel[2] = texel[3] = 1.0f;
            continue;
        }
        const int base = kAttrTexCoord0 + 4 * static_cast<int>(s);
        float c[4];
        float dx[4];
        float dy[4];
        AttributeRates(in, base, c, dx, dy);
        float coordsOut[3] = {c[0], c[1], c[2]};
        float du[2] = {dx[0], dy[0]};
        float dv[2] = {dx[1], dy[1]};
        if (coords.projected) {
            const uint32_t last = coords.divisor;
            const float q = c[last];
            // A zero divisor leaves the coordinates and their rates undivided, which avoids
            // infinities.
            if (q != 0.0f) {
                const float inv = 1.0f / q;
                for (int k = 0; k < 3; ++k) {
                    coordsOut[k] = c[k] * inv;
                }
                // The quotient rule, d(u/q) = (du - (u/q) * dq) / q. With u = 6, q = 2, du = 1 and
                // dq = 0.5 the coordinate is 3 and its rate (1 - 1.5) / 2 = -0.25. The undivided
                // rates would make the sampler choose the wrong level of detail.
                du[0] = (dx[0] - coordsOut[0] * dx[last]) * inv;
                du[1] = (dy[0] - coordsOut[0] * dy[last]) * inv;
                dv[0] = (dx[1] - coordsOut[1] * dx[last]) * inv;
                dv[1] = (dy[1] - coordsOut[1] * dy[last]) * inv;
            }
        }
        m_views[s].Sample(m_samplers[s], coordsOut, du, dv, texel);
    }
    CombinerInputs inputs;
    for (int k = 0; k < 4; ++k) {
        inputs.diffuse[k] = attr[kAttrDiffuse + k];
        inputs.specular[k] = attr[kAttrSpecular + k];
        inputs.factor[k] = m_textureFactor[k];
    }
    CombineStages(m_stages, m_stageCount, inputs, textures, colour);
    if (m_specularAdd) {
        // Alpha takes no part in the addition. The sum isn't clamped here, so 0.8 + 0.5 goes on as
        // 1.3.
        for (int k = 0; k < 3; ++k) {
            colour[k] += inputs.specular[k];
        }
    }
    FogPixel(in, colour);
}

void FixedFunctionPipeline::FogPixel(const PixelInput& in, float colour[4]) const {
    if (!m_fogOn) {
        return;
    }
    // The fog attribute is read for vertex fog alone: under table fog Begin's attribute count need
    // not reach it.
    ApplyFogOf(in.z, in.w, m_tableFog ? 0.0f : in.attributes[kAttrFog], colour);
}

// Shared by ShadeOne and the one-stage kernels so that both fog alike. It doesn't test m_fogOn, so
// callers must. z and w matter just for table fog, fogFactor just for vertex fog.
void FixedFunctionPipeline::ApplyFogOf(float z, float w, float fogFactor, float colour[4]) const {
    float factor;
    if (m_tableFog) {
        factor = FogFactor(m_tableFogParams, m_tableFogUsesW ? w : z);
    } else {
        factor = fogFactor;
        // Interpolation can carry the factor slightly outside 0 to 1. A NaN fails this comparison
        // and becomes 0.
        factor = factor > 0.0f ? factor : 0.0f;
        factor = factor < 1.0f ? factor : 1.0f;
    }
    ApplyFog(factor, m_fogColour, colour);
}

// --- Runs of pixels
//
// The span colour functions give ShadePixel's values with the same operations in the same
// order; they differ only in what they leave out: attributes no stage reads, and the choices
// the draw's states make once.

namespace {

// Attribute k of run pixel i, as the rasteriser interpolates it for the callback (0 past the
// primitive's count).
inline float RunAttribute(const SpanPixels& in, int i, int k) {
    if (k >= in.attributeCount) {
        return 0.0f;
    }
    // The bracketed sum is the attribute divided by w, which changes linearly across the screen.
    // Multiplying by w recovers the perspective-correct value. Keep the order of operations, or
    // the last bits may differ from the callback's.
    return (in.q0[k] + in.f1[i] * in.d1[k] + in.f2[i] * in.d2[k]) * in.w[i];
}

// The coordinates of set base at run pixel i and their rates, as AttributeRates has them for
// the first two.
inline void RunCoordinates(const SpanPixels& in, int i, int base, float c[4], float du[2],
                           float dv[2]) {
    for (int k = 0; k < 4; ++k) {
        c[k] = RunAttribute(in, i, base + k);
    }
    const float w = in.w[i];
    // The rate of c follows from the gradients of c / w and 1 / w. With gradX 0.5, c 2, invWGradX
    // 0.1 and w 4 it is (0.5 - 0.2) * 4 = 1.2.
    du[0] = (in.gradX[base] - c[0] * in.invWGradX) * w;
    du[1] = (in.gradY[base] - c[0] * in.invWGradY) * w;
    dv[0] = (in.gradX[base + 1] - c[1] * in.invWGradX) * w;
    dv[1] = (in.gradY[base + 1] - c[1] * in.invWGradY) * w;
}

inline float Saturated(float v) {
    v = v > 0.0f ? v : 0.0f; // NaN too
    return v < 1.0f ? v : 1.0f;
}

} // namespace

// Any stages: ShadeOne itself on the attributes the stages read.
std::uint32_t FixedFunctionPipeline::ShadeRun(const void* context, const SpanPixels& in,
                                              float (*colour)[4]) {
    const auto& self = *static_cast<const FixedFunctionPipeline*>(context);
    // Slots of unsampled stages, and the fog slot without vertex fog, stay uninitialised. That
    // holds up because ShadeOne makes the same tests before it reads them; a new read there needs
    // a matching fill here.
    float attributes[kMaxAttributes];
    const bool vertexFog = self.m_fogOn && !self.m_tableFog;
    for (int i = 0; i < in.count; ++i) {
        for (int k = 0; k < kAttrTexCoord0; ++k) {
            attributes[k] = RunAttribute(in, i, k);
        }
        for (uint32_t stage = 0; stage < self.m_stageCount; ++stage) {
            if (self.m_coords[stage].sampled) {
                const int base = kAttrTexCoord0 + 4 * static_cast<int>(stage);
                for (int k = 0; k < 4; ++k) {
                    attributes[base + k] = RunAttribute(in, i, base + k);
                }
            }
        }
        if (vertexFog) {
            attributes[kAttrFog] = RunAttribute(in, i, kAttrFog);
        }
        const PixelInput pixel{in.x[i],           in.y,         in.z[i],     in.frontFacing,
                               in.attributeCount, attributes,   in.w[i],     in.gradX,
                               in.gradY,          in.invWGradX, in.invWGradY};
        self.ShadeOne(pixel, colour[i]);
    }
    // One bit per pixel of the run, all set because none is rejected. A count of 5 gives 31; 32 is
    // handled apart because shifting a 32-bit value by 32 is undefined.
    return in.count >= 32 ? 0xffffffffu : (1u << in.count) - 1;
}

// One stage of plain arguments (no modifiers) writing the current value, its operations
// SelectArg1 or Modulate (arguments 1 and 2) or, for alpha, Disable; the texture is stage 0's.
template <std::uint32_t kColourOp, std::uint32_t kColourArg, std::uint32_t kAlphaOp,
          std::uint32_t kAlphaArg, bool kFog>
std::uint32_t FixedFunctionPipeline::ShadeRunOneStage(const void* context, const SpanPixels& in,
                                                      float (*colour)[4]) {
    const auto& self = *static_cast<const FixedFunctionPipeline*>(context);
    // kColourArg / kAlphaArg: the argument selected, or for Modulate the one beside the
    // texture (Diffuse or Current, the same value in stage 0).
    constexpr bool kTexture = kColourOp == TextureOp::Modulate ||
                              kColourArg == TextureArg::Texture ||
                              kAlphaOp == TextureOp::Modulate || kAlphaArg == TextureArg::Texture;
    const bool vertexFog = kFog && !self.m_tableFog;
    const float* factor = self.m_textureFactor;
    // Asked once, since it depends on the texture and sampler and not on the pixel. kTexture comes
    // first so that a kernel without a texture doesn't consult the view.
    const bool fits = kTexture && self.m_views[0].Fits2D(self.m_samplers[0]);
    for (int i = 0; i < in.count; ++i) {
        float diffuse[4];
        for (int k = 0; k < 4; ++k) {
            diffuse[k] = RunAttribute(in, i, kAttrDiffuse + k);
        }
        float texel[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if constexpr (kTexture) {
            float c[4];
            float du[2];
            float dv[2];
            // The interpolated coordinates are used directly, with no projected divide, so
            // GetSpanColour must keep projected stages away from this kernel.
            RunCoordinates(in, i, kAttrTexCoord0, c, du, dv);
            if (fits) {
                self.m_views[0].Sample2D(self.m_samplers[0], c[0], c[1], du, dv, texel);
            } else {
                const float coords[3] = {c[0], c[1], c[2]};
                self.m_views[0].Sample(self.m_samplers[0], coords, du, dv, texel);
            }
        }
        const auto select = [&](std::uint32_t arg, int k) {
            return arg == TextureArg::Texture   ? texel[k]
                   : arg == TextureArg::TFactor ? factor[k]
                                                : diffuse[k];
        };
        float* out = colour[i];
        for (int k = 0; k < 3; ++k) {
            out[k] = kColourOp == TextureOp::Modulate ? Saturated(texel[k] * diffuse[k])
                                                      : Saturated(select(kColourArg, k));
        }
        if constexpr (kAlphaOp == TextureOp::Disable) {
            out[3] = diffuse[3];
        } else if constexpr (kAlphaOp == TextureOp::Modulate) {
            out[3] = Saturated(texel[3] * diffuse[3]);
        } else {
            out[3] = Saturated(select(kAlphaArg, 3));
        }
        if constexpr (kFog) {
            // Under table fog the 0 is a placeholder that ApplyFogOf doesn't read.
            self.ApplyFogOf(in.z[i], in.w[i], vertexFog ? RunAttribute(in, i, kAttrFog) : 0.0f,
                            out);
        }
    }
    return in.count >= 32 ? 0xffffffffu : (1u << in.count) - 1;
}

namespace {

// A plain argument (no modifiers) of the kinds the one-stage kernels read, as its number; 0
// for any other.
std::uint32_t PlainArg(std::uint32_t arg) {
    switch (arg) {
    case TextureArg::Diffuse:
    case TextureArg::Current:
        // In stage 0 nothing has been combined yet, so the current value is the diffuse colour and
        // one number can stand for both.
        return TextureArg::Diffuse;
    case TextureArg::Texture:
    case TextureArg::TFactor:
        return arg;
    default:
        return 0;
    }
}

} // namespace

// Succeeds when the single stage selects the texture factor for colour and for alpha, so that
// every pixel gets one value. On false colour is left untouched.
bool FixedFunctionPipeline::GetConstantColour(float colour[4]) const {
    const StageSetup& stage = m_stages[0];
    if (m_stageCount != 1 || m_specularAdd || m_fogOn || stage.resultArg != TextureArg::Current ||
        stage.colourOp != TextureOp::SelectArg1 || stage.alphaOp != TextureOp::SelectArg1 ||
        stage.colourArg[1] != TextureArg::TFactor || stage.alphaArg[1] != TextureArg::TFactor) {
        return false;
    }
    for (int k = 0; k < 4; ++k) {
        colour[k] = Saturated(m_textureFactor[k]);
    }
    return true;
}

// Unsampled stages are passed over because their sampler setup may be an earlier draw's.
bool FixedFunctionPipeline::SpanColourMipMapped() const {
    for (uint32_t s = 0; s < m_stageCount; ++s) {
        if (m_coords[s].sampled && m_views[s].MipMapped(m_samplers[s])) {
            return true;
        }
    }
    return false;
}

// Picks the run function for the state Begin recorded, so the choice must be made again after
// another Begin. The function's context argument must be this pipeline. ShadeRun handles any
// state; the one-stage kernels are chosen where their fixed operations match.
SpanColourFn FixedFunctionPipeline::GetSpanColour() const {
    // The kernels have no specular addition, and with no active stage there is no valid coordinate
    // setup to inspect below.
    if (m_specularAdd || m_stageCount == 0) {
        return &ShadeRun;
    }
    const StageSetup& stage = m_stages[0];
    const bool cube = m_coords[0].sampled && m_views[0].IsCube();
    const StageCoords& coords = m_coords[0];
    // The kernels read two-dimensional coordinates without a divide, so cube maps and projected
    // stages go to ShadeRun. A stage that samples nothing passes, as its coordinates don't matter.
    const bool plainCoords = !coords.sampled || (coords.generate == 0 && coords.count == 0 &&
                                                 !coords.projected && !cube);
    if (m_stageCount == 1 && stage.resultArg == TextureArg::Current && plainCoords) {
        const std::uint32_t c1 = PlainArg(stage.colourArg[1]);
        const std::uint32_t c2 = PlainArg(stage.colourArg[2]);
        const std::uint32_t a1 = PlainArg(stage.alphaArg[1]);
        const std::uint32_t a2 = PlainArg(stage.alphaArg[2]);
        const bool fog = m_fogOn;
        // Texture times diffuse, both halves: the default stage.
        const auto texTimesDiffuse = [](std::uint32_t x, std::uint32_t y) {
            return (x == TextureArg::Texture && y == TextureArg::Diffuse) ||
                   (y == TextureArg::Texture && x == TextureArg::Diffuse);
        };
        // Modulate kernels sample stage 0 unconditionally, hence the test of sampled. Their
        // argument parameters are 0 because Modulate doesn't use them, and since multiplication is
        // symmetric one kernel serves both argument orders.
        if (coords.sampled && stage.colourOp == TextureOp::Modulate &&
            stage.alphaOp == TextureOp::Modulate && texTimesDiffuse(c1, c2) &&
            texTimesDiffuse(a1, a2)) {
            return fog ? &ShadeRunOneStage<TextureOp::Modulate, 0, TextureOp::Modulate, 0, true>
                       : &ShadeRunOneStage<TextureOp::Modulate, 0, TextureOp::Modulate, 0, false>;
        }
        if (stage.colourOp == TextureOp::Modulate && stage.alphaOp == TextureOp::Disable &&
            coords.sampled && texTimesDiffuse(c1, c2)) {
            return fog ? &ShadeRunOneStage<TextureOp::Modulate, 0, TextureOp::Disable, 0, true>
                       : &ShadeRunOneStage<TextureOp::Modulate, 0, TextureOp::Disable, 0, false>;
        }
        if (stage.colourOp == TextureOp::SelectArg1 && stage.alphaOp == TextureOp::SelectArg1 &&
            c1 != 0 && a1 != 0) {
// Template arguments must be compile-time constants, so the macro compares the runtime pair with
// one fixed pair and returns its kernel. A pair without a line below falls through to ShadeRun,
// which gives the same colours.
#define AMV_SELECT_CASE(C, A)                                                                      \
    if (c1 == (C) && a1 == (A)) {                                                                  \
        return fog ? &ShadeRunOneStage<TextureOp::SelectArg1, (C), TextureOp::SelectArg1, (A),     \
                                       true>                                                       \
                   : &ShadeRunOneStage<TextureOp::SelectArg1, (C), TextureOp::SelectArg1, (A),     \
                                       false>;                                                     \
    }
            AMV_SELECT_CASE(TextureArg::Texture, TextureArg::Texture)
            AMV_SELECT_CASE(TextureArg::Diffuse, TextureArg::Diffuse)
            AMV_SELECT_CASE(TextureArg::TFactor, TextureArg::TFactor)
            AMV_SELECT_CASE(TextureArg::Texture, TextureArg::Diffuse)
            AMV_SELECT_CASE(TextureArg::Diffuse, TextureArg::Texture)
#undef AMV_SELECT_CASE
        }
    }
    return &ShadeRun;
}

} // namespace amv::gpu
