#pragma once

#include "platform/asset/AssetFile.h"
#include "tools/assetc/AssetCompiler.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Imports a glTF 2.0 file (JSON, or the binary container, known by its magic word): the
// default scene's nodes (depth first, with their matrices, translation in elements 12 to 14),
// every mesh with one section per primitive (positions, normals and first texture coordinates
// packed as the generators pack them; a skinned mesh's vertices also keep up to four weights,
// as PackSkinnedVertexBlock packs them), materials (base colour, its texture and the effect
// its extras name as "effect") with their ".krmat" descriptions, perspective cameras, a
// skeleton and skin binding per skin (joints as bones, parents first) and a clip per animation
// of the first skin's joints, in one animation container. Refused, with `error`: primitives that
// are not triangle lists, morph targets, compressed or sparse data, more than four weights per
// vertex, skin weights that do not make a whole, and any file outside the source file's folder.
bool ImportGltf(const amv::asset::KindRegistry& registry, const std::string& path,
                amv::asset::AssetFile& out, std::vector<ImportedMaterialFile>& materials,
                std::string& error);

// The same for a file already read: `data` is the file's bytes and `folder` the folder the files
// it names must lie in.
bool ImportGltfBytes(const amv::asset::KindRegistry& registry, const uint8_t* data, size_t size,
                     const std::string& folder, amv::asset::AssetFile& out,
                     std::vector<ImportedMaterialFile>& materials, std::string& error);
