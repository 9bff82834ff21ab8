#pragma once

#include "platform/asset/AssetFile.h"

#include <cstdint>
#include <string>
#include <vector>

// The XML authoring form of a file, as ReadAssetXml reads it back: objects with ids "o<n>",
// empty fields left out, numbers written so that they read back exactly. False, with `error`,
// for a value the form cannot hold (a number that is not finite).
bool WriteAssetXml(const amv::asset::AssetFile& file, std::string& out, std::string& error);

// The binary form of an XML authoring text, its generators expanded (MeshGenerators.h); empty, with
// `error`, when it is refused. A physics body may hold <frame name="…" parent="…" position="…"/>
// elements, its frames in order: the parent is the name (or index) of an earlier frame of the
// body, none for a root; the position lies in the body's frame.
std::vector<uint8_t> CompileAssetXml(const amv::asset::KindRegistry& registry,
                                     const std::string& text, std::string& error);

// A material description written beside a compiled or imported file.
struct ImportedMaterialFile {
    std::string fileName;
    std::string text;
};

// One "<name>.krmat" per named material of the file, the name lower-cased (the game looks
// materials up so): the material's effect (the default one when it names none) with its colour
// and, when it names one, its texture. Materials of one name share a description, the first
// one's. False, with `error`, for a name or effect that is not a plain file name.
bool MaterialDescriptions(const amv::asset::AssetFile& file, std::vector<ImportedMaterialFile>& out,
                          std::string& error);

// Takes a second source's physics into `file`: its physics systems and physics data are appended
// (references renumbered) and its first scene's nodes join the end of `file`'s first scene, the
// second scene's roots staying roots. A model whose body comes from elsewhere (an imported glTF
// file) so gets its bodies and the nodes that name them. Refused, with `error` and `file` left
// as it was: `file` already has physics data, or a body or node of `extra` names another object
// (a mesh), which would have to come along.
bool AppendPhysicsSource(const amv::asset::AssetFile& extra, amv::asset::AssetFile& file,
                         std::string& error);
