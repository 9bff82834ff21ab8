/*
 * Mounts one package as a file source and turns its entries into resources. The constructor starts
 * the whole-file read; Poll is then called until the state is no longer pending, and on success it
 * parses the directory and adds the archive to the file system. From then on Open serves entries
 * by name as memory streams, while RegisterNextEntry walks the directory one entry per call. Both
 * work on the same PackageReader, which owns the buffer and the walk's cursor.
 */
#include "resources/package/PackfileArchive.h"

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"
#include "core/util/StreamFactory.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/KRUResourceType.h"
#include "resources/database/ResourceHandle.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/package/IPackageEntryLoader.h"
#include "resources/package/PackageReader.h"
#include "resources/package/ResourceKey.h"

#include <cstring>

PackfileArchive::PackfileArchive(IFileOpener* opener, StreamFactory* streams, const char16_t* path,
                                 bool addAsOldest)
    : m_streams(streams), m_reader(std::make_unique<PackageReader>(opener)),
      m_addAsOldest(addAsOldest) {
    if (!m_reader->Open(path)) {
        m_state = kStateFailed;
    }
}

PackfileArchive::~PackfileArchive() {
    m_reader->Close();
}

bool PackfileArchive::Exists(const char16_t* name) {
    if (name == nullptr) {
        return false;
    }
    KRString narrow;
    narrow.AssignWide(name);
    return m_reader->Contains(narrow.CStr());
}

IKRStream* PackfileArchive::Open(const char16_t* name, int32_t mode, int32_t kind, int32_t label) {
    if (m_streams == nullptr) {
        return nullptr;
    }
    KRString narrow;
    narrow.AssignWide(name);
    // Size 0 covers a null name, a missing entry, an inconsistent record and an empty entry; all
    // end at CreateFileStream(nullptr).
    const uint32_t size = name != nullptr ? m_reader->GetEntrySize(narrow.CStr()) : 0;
    if (size != 0) {
        MemoryStream* stream = m_streams->CreateMemoryStream(size, label, 1);
        if (stream != nullptr) {
            // Extract refuses any mode but 1, so the stream goes back to the factory then too.
            if (stream->IsOpen() && m_reader->Extract(name, mode, kind, stream->Data(), size)) {
                return stream;
            }
            m_streams->DeleteStream(stream);
        }
    }
    return m_streams->CreateFileStream(nullptr);
}

bool PackfileArchive::FindVariant(KRUnicodeString& name, IFileCandidateEnumerator& /*candidates*/,
                                  int32_t searchMode) {
    if (searchMode == kFindVariantFolders) {
        return false;
    }
    return Exists(name.CStr());
}

int32_t PackfileArchive::Poll(CompositeFileSystem& fileSystem) {
    // A settled state is final, so the archive is mounted at most once.
    if (m_state != kStatePending) {
        return m_state;
    }
    const int32_t read = m_reader->PollRead();
    // Relies on kStatePending having the value PollRead gives for a running read, 2.
    if (read == kStatePending) {
        return m_state;
    }
    // A directory that does not fit the file fails the whole package: nothing of it mounts.
    if (read != 1 || !m_reader->ReadDirectory()) {
        m_state = kStateFailed;
        return m_state;
    }
    if (m_addAsOldest) {
        fileSystem.AddSourceLast(this);
    } else {
        fileSystem.AddSource(this);
    }
    m_state = kStateReady;
    return m_state;
}

bool PackfileArchive::RegisterNextEntry(IPackageEntryLoader& database,
                                        IBundleResourceTable& table) {
    if (!m_reader->HasCurrentEntry()) {
        return false;
    }
    KRString name;
    m_reader->GetCurrentName(name);
    name.ToLower();
    KRUnicodeString wideName;
    wideName.AssignNarrow(name.CStr());
    const UnicodeStringToken token(wideName.CStr());

    // GetCurrentTagNames appends, so without this the previous entry's tags would be loaded again
    // under this name.
    m_tagTexts.clear();
    m_reader->GetCurrentTagNames(m_tagTexts);
    for (const KRString& text : m_tagTexts) {
        const int32_t type = ResourceTypeFromName(text);
        ResourceHandle resource;
        // An archive added last passes null, which searches the whole file system, so another
        // source may supply the file.
        database.Lookup(resource, token, true, type, m_addAsOldest ? nullptr : this);
        if (resource) {
            table.Store(MakeResourceKey(wideName.CStr(), type), resource);
        }
    }
    // Advances even when nothing was loaded; three entries answer true, true, false.
    m_reader->NextEntry();
    return m_reader->HasCurrentEntry();
}

int32_t PackfileArchive::ResourceTypeFromName(const KRString& text) {
    const EnumNameTable& table = GetResourceTypeTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        const EnumNameRow& row = table.GetRow(i);
        if (std::strcmp(row.name, text.CStr()) == 0) {
            return row.value;
        }
    }
    // An unknown type name is no error: the entry is still looked up, as Mock.
    return KRUResourceType::Mock;
}

const char* PackfileArchive::ResourceTypeName(int32_t type) {
    const EnumNameTable& table = GetResourceTypeTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        const EnumNameRow& row = table.GetRow(i);
        if (row.value == type) {
            return row.name;
        }
    }
    return "unknownEnum";
}
