#pragma once

// The movie kit reads no XML itself: its tests and its fuzz target read documents of the game's
// XML code through the game's own reader.
#include "app/MovieDocumentReader.h"

namespace amv::flash::test {

using XmlReader = XmlMovieDocumentReader;

} // namespace amv::flash::test
