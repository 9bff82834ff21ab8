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
// `error`, when it is refused.
std::vector<uint8_t> CompileAssetXml(const amv::asset::KindRegistry& registry,
                                     const std::string& text, std::string& error);
