#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KRUXMLDocument;
class KRUXMLElement;

// The generators of the XML authoring form. Each generator element stands for a mesh object
// (the element's "id" and "name") and one section of it (id "<id>.section", the generator's
// "material"), with positions, normals and texture coordinates interleaved in a packed vertex
// block; every shape stands on y = 0:
//   <box size="x y z"/>                               faces of their own, one texture each
//   <cylinder radius="r" height="h" segments="n"/>    side and both caps
//   <heightfield columns="c" rows="r" size="x z" heights="..." tile="t"/>
//                                                     a grid of rows x columns heights, row by
//                                                     row from -z, centred on the origin
//   <profile points="r0 y0 r1 y1 ..." segments="n"/>  the outline turned about the y axis
// `out` receives a copy of `root` in which every generator is replaced by its mesh and section
// elements; false, with `error`, for a generator whose numbers are missing or out of range.
bool ExpandGenerators(const KRUXMLElement& root, KRUXMLDocument& out, std::string& error);

// The packed vertex block of interleaved vertices, eight floats each: position, normal and
// texture coordinates.
std::vector<uint8_t> PackVertexBlock(const std::vector<float>& interleaved);

// The slots a skinned vertex keeps its weights (four bytes, in 1/255) and bone numbers (four
// 32-bit words, the all-ones word ending the list) in, as skinned mesh instances read them.
inline constexpr uint32_t kSkinWeightSlot = 4;
inline constexpr uint32_t kSkinBoneSlot = 5;

// The packed vertex block of interleaved vertices as PackVertexBlock packs them, with four
// weights and four bone numbers for each vertex; empty when those are not four per vertex.
std::vector<uint8_t> PackSkinnedVertexBlock(const std::vector<float>& interleaved,
                                            const std::vector<uint8_t>& weights,
                                            const std::vector<uint32_t>& bones);
