#pragma once

#include "core/strings/KRString.h"
#include "core/util/AlignedAllocator.h"
#include "resources/package/PackageFormat.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

struct libdeflate_decompressor;

class IFileOpener;
class PackageStreamHolder;

// Reads one package archive: the whole file with a single overlapped read into one buffer,
// then the directory out of that buffer; entries are copied or inflated from it into the
// caller's memory. Every record and entry is checked against the file before it is used.
// Main thread only.
class PackageReader {
public:
    // The allocation label of the whole-file buffer.
    static constexpr int32_t kBufferLabel = 37;

    static constexpr const char* kErrorCannotOpen = "Could not open package to read file content.";
    static constexpr const char* kErrorReadOnly = "Only read access mode is supported in Amv game.";
    static constexpr const char* kErrorInvalidArguments =
        "Cannot extract file with invalid filename or invalid output buffer.";
    static constexpr const char* kErrorNotFound = "Requested file does not exist in this package.";
    static constexpr const char* kErrorInflate = "Failed to inflate compressed file content.";
    static constexpr const char* kErrorNotRead = "Package content has not been read.";
    static constexpr const char* kErrorReadShort = "Package content could not be read whole.";
    static constexpr const char* kErrorTooShort = "Package is shorter than its header.";
    static constexpr const char* kErrorRecordsPastEnd =
        "Package records run past the end of the file.";
    static constexpr const char* kErrorTagName = "Package tag name is not terminated.";
    static constexpr const char* kErrorEntryName = "Package entry name is not terminated.";
    static constexpr const char* kErrorDataPastEnd =
        "Package entry data lies outside the data area.";
    static constexpr const char* kErrorBadSizes =
        "Package entry sizes do not fit a compressed entry.";
    static constexpr const char* kErrorBufferTooSmall =
        "Package entry does not fit the output buffer.";

    // opener: the file opener of the package index; its overlapped open reads the file.
    explicit PackageReader(IFileOpener* opener);
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;
    ~PackageReader();

    // Opens the file at exactly path and starts reading it whole; true when the read is under
    // way or already done. A reader that was open is closed first.
    bool Open(const char16_t* path);
    // 1 once the whole file is in the buffer, 2 while the read runs, 0 when it failed.
    int32_t PollRead();
    // Parses the header and the records. False, with a last error, when the read has not
    // finished or the directory does not fit the file; no entry is known then.
    bool ReadDirectory();

    bool Contains(const char* name) const;
    // unpackedSize of a compressed entry, storedSize of a stored one; 0 for a missing entry
    // and for one whose record is inconsistent (the last error says why).
    uint32_t GetEntrySize(const char* name);
    // Copies or inflates the entry into buffer, which is zeroed first; writes at most length
    // bytes. kind is accepted and ignored. A failed inflation also closes the reader.
    bool Extract(const char16_t* name, int32_t mode, int32_t kind, void* buffer, uint32_t length);

    // Entry walk, in file order.
    void Rewind() { m_cursor = 0; }
    bool HasCurrentEntry() const { return m_cursor < m_entries.size(); }
    bool GetCurrentName(KRString& out) const;
    void NextEntry();
    // Appends the type names of the current entry's first and second tag, each when a tag
    // record has its id; nothing for an entry whose tag word is 0.
    void GetCurrentTagNames(std::vector<KRString>& out) const;

    const KRString& GetLastError() const { return m_lastError; }
    bool IsOpen() const { return m_open; }
    bool IsDirectoryRead() const { return m_directoryRead; }
    uint32_t GetFileSize() const { return m_fileSize; }
    uint32_t GetTagCount() const { return static_cast<uint32_t>(m_tags.size()); }
    uint32_t GetEntryCount() const { return static_cast<uint32_t>(m_entries.size()); }
    // The three header values the reader records without interpreting them.
    uint16_t GetHeaderValue0() const { return m_headerValue0; }
    uint16_t GetHeaderValue1() const { return m_headerValue1; }
    uint32_t GetHeaderValue2() const { return m_headerValue2; }

    // Ends the read, frees the buffer and forgets the records; run by the destructor.
    void Close();

private:
    const PackageEntryRecord* FindEntry(const char* name) const;
    const PackageTagRecord* FindTag(uint16_t tagId) const;
    bool Inflate(const PackageEntryRecord& entry, const uint8_t* source, uint8_t* out);
    // Whether the finished whole-file read brought the whole file; sets the last error if not.
    bool ReadWhole();
    void ClearDirectory();

    std::unique_ptr<PackageStreamHolder> m_holder;
    AlignedAllocator m_allocator;
    uint8_t* m_buffer = nullptr;
    uint32_t m_fileSize = 0;
    uint16_t m_headerValue0 = 0;
    uint16_t m_headerValue1 = 0;
    uint32_t m_headerValue2 = 1;
    bool m_open = false;
    bool m_directoryRead = false;
    bool m_readDone = false;
    uint64_t m_dataStart = 0;
    KRString m_nameScratch;
    KRString m_lastError;
    std::vector<PackageTagRecord> m_tags;
    std::vector<PackageEntryRecord> m_entries;
    // Name -> first entry of that name in file order, so that a look-up answers what a scan
    // of the records would without walking them all.
    std::unordered_map<std::string_view, uint32_t> m_nameIndex;
    size_t m_cursor = 0;
    IFileOpener* m_opener;
    // Made on the first compressed entry and kept: it holds no state between entries.
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> m_inflater{
        nullptr, nullptr};
};
