#pragma once

#include "platform/flash/Hooks.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Turns a movie file's bytes into the movie kit's elements with the game's XML code; the game's
// interface and the launcher read their movies through it.
class XmlMovieDocumentReader final : public amv::flash::DocumentReader {
public:
    bool Read(const uint8_t* bytes, size_t size, uint32_t depthLimit, amv::flash::Element& root,
              std::string& error) override;
};
