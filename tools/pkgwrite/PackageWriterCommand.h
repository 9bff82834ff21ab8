#pragma once

#include <cstdio>

// The package writer program: parses its arguments, gathers the files and writes the package.
// Answers the exit code: 0 on success, 1 when a file cannot be read or the package cannot be
// written, 2 (after the usage text) for bad arguments.
int RunPackageWriter(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
