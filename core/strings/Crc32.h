#pragma once

#include <cstddef>
#include <cstdint>

// The standard CRC-32 (reflected 0xEDB88320, preset and final complement), equal to zlib's
// crc32 started from 0. Table of our own, built at compile time.
uint32_t Crc32(const void* data, size_t length, uint32_t crc = 0);
