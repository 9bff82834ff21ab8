#pragma once

#include "platform/asset/AssetFile.h"

#include <string>

// Runtime models carry their meshes in model space: the game draws each mesh object once, where
// it stands, whatever node names it. An authored scene may instead place a mesh by its node's
// transform, or place one mesh by several nodes. Every such placement gets a mesh of its own
// whose positions are moved by the node's transform relative to the scene root (normals,
// tangents and binormals turned by its rotation part and made unit length again); the node
// names that mesh and keeps its transform, which node tables and locators still read. The first
// node of a mesh (depth first) takes the mesh itself, the others copies of it and its sections.
// Left as they are: meshes a skin, attachment, channel or physics body names (those place or
// shape them from mesh space) and meshes of water-surface nodes (the water draws them at their
// node). False, with `error` and `file` unchanged, for vertices that cannot be moved (not
// 32-bit floats, or a block shorter than its layout says).
bool PlaceMeshesInModelSpace(amv::asset::AssetFile& file, std::string& error);
