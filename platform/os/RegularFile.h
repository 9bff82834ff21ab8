#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace amv::os {

// Whether the last component of a path may be a symbolic link.
enum class FinalLink { Follow, Refuse };

// Opens path for reading only when it is a regular file. The open itself never waits: a FIFO
// or a device is opened without blocking, seen by fstat and closed again, so no writer or
// driver can hold the caller up. The descriptor (close-on-exec, blocking reads again) or -1
// with errno set: EINVAL for something that is not a regular file, ELOOP for a refused link.
int OpenRegularFile(const std::string& path, FinalLink link = FinalLink::Follow);

// The whole of a regular file no larger than limit bytes. False, with out empty and error set
// (an errno value; EFBIG past the limit), when it cannot be read; a file that is empty reads
// as true with nothing in out.
bool ReadRegularFile(const std::string& path, std::size_t limit, std::vector<uint8_t>& out,
                     int& error, FinalLink link = FinalLink::Follow);

// Reads from fd until size bytes have come or the file ends, going on after interrupted
// reads. The bytes read; error is the errno of a failed read, else 0.
std::size_t ReadFully(int fd, uint8_t* data, std::size_t size, int& error);

// Whether a file may be replaced by its owner's hand: true when nothing is there, or when the
// entry is not a read-only regular file (a folder or other kind is refused later, by the
// rename). A read-only file (no write permission for this process) answers false with errno
// EACCES.
bool IsReplaceable(const std::string& path);

// The canonical form of path (every link resolved), or empty with errno set.
std::string ResolvedPath(const std::string& path);

// Whether path, once its links are resolved, still lies inside folder (also resolved) or is
// folder itself.
bool StaysInside(const std::string& path, const std::string& folder);

} // namespace amv::os
