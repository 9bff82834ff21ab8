#pragma once

#include <cstdint>

// Status codes answered by the file services and their streams.
constexpr int32_t kFileStatusFailure = 0;
constexpr int32_t kFileStatusSuccess = 1;
constexpr int32_t kFileStatusPathNotFound = 2;
// Asynchronous operations answer 2 while they are still under way.
constexpr int32_t kFileStatusPending = 2;
constexpr int32_t kFileStatusOutOfMemory = 4;
constexpr int32_t kFileStatusInvalidArguments = 6;
constexpr int32_t kFileStatusNullPath = 8;
constexpr int32_t kFileStatusNotSupported = 10;

// Open mode bits. Without write, append or create-always the file must exist.
constexpr uint32_t kFileModeRead = 0x01;
constexpr uint32_t kFileModeWrite = 0x02;
// Read and write, positioned at the end; never together with kFileModeWrite.
constexpr uint32_t kFileModeAppend = 0x04;
// Creates the file, truncating one that exists.
constexpr uint32_t kFileModeCreateAlways = 0x20;
// Others may read, write and delete the file while it is open.
constexpr uint32_t kFileModeShare = 0x40;

// Seek origins.
constexpr int32_t kFileSeekBegin = 0;
constexpr int32_t kFileSeekCurrent = 1;
constexpr int32_t kFileSeekEnd = 2;
