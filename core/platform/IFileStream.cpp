/*
 * Works out the size by remembering the position, seeking to the end, reading the offset there and
 * seeking back.
 */
#include "core/platform/IFileStream.h"

#include "core/platform/FileServiceCodes.h"

int32_t IFileStream::GetSize(uint32_t& size) {
    uint32_t position = 0;
    // The seek below loses the starting offset, so it must be taken first.
    int32_t status = Tell(position);
    if (status != kFileStatusSuccess) {
        return status;
    }
    status = Seek(0, kFileSeekEnd);
    if (status != kFileStatusSuccess) {
        return status;
    }
    uint32_t end = 0;
    status = Tell(end);
    if (status != kFileStatusSuccess) {
        return status;
    }
    status = Seek(static_cast<int32_t>(position), kFileSeekBegin);
    if (status != kFileStatusSuccess) {
        return status;
    }
    size = end;
    return kFileStatusSuccess;
}
