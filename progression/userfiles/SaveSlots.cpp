/*
 * Reads and writes a player's save slots: an index of the slots, and for each slot an information
 * file of sections, a snapshot file and, where the game has an album, a photograph file. The last
 * two carry a 64-bit stamp that the information file repeats, and that match decides whether they
 * belong to the same save. A save first writes them under a staged name, then writes the
 * information file with the new stamps, then moves them into place. A load goes the other way: the
 * information file comes first, and its stamps are handed to the other two before they are read.
 * The root object at the end builds the parts, wires them by raw pointer and answers save requests
 * through a timer that may hold a save back.
 */
#include "progression/userfiles/SaveSlots.h"

#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "core/util/IKRStream.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/ProgressionData.h"
#include "progression/userfiles/UserStorage.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/util/ZooName.h"
#include "resources/binary/BinaryPropertyMap.h"
#include "world/setting/InstanceRecordTable.h"
#include "world/setting/SaveStream.h"
#include "world/setting/ThumbnailRepository.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Empty maps for the defaults.
KRIntrusivePointer<IKRPropertyContainer> EmptyMap() {
    return KRIntrusivePointer<IKRPropertyContainer>(new KRPropertyMap());
}

// A function-local static is built on first use, so this key does not depend on the order in which
// static objects of different files are initialised. The other keys and the name below work the
// same way.
const StringToken& ZooVectorKey() {
    static const StringToken key("ZooVector");
    return key;
}

const StringToken& SlotIndexKey() {
    static const StringToken key("SlotIndex");
    return key;
}

const StringToken& ZooNameKey() {
    static const StringToken key("ZooName");
    return key;
}

const StringToken& EnabledKey() {
    static const StringToken key("Enabled");
    return key;
}

const StringToken& FamilyListKey() {
    static const StringToken key("AnimalFamilyList");
    return key;
}

// The name of a slot that has none. SaveState leaves it out of the file and LoadState puts it back
// for a missing entry, so a zoo that is really called None reads back as unnamed.
const KRUnicodeString& NoName() {
    static const KRUnicodeString name(u"None");
    return name;
}

// Index files below version 8 load with empty family lists, even if the key is present.
constexpr int32_t kFirstVersionWithFamilies = 8;

// The snapshot store's stream over the element being written.
class WriterSaveStream final : public ISaveStream {
public:
    explicit WriterSaveStream(BinaryStreamWriter& writer) : m_writer(writer) {}
    bool WriteInt32(int32_t value) override { return m_writer.WriteInt32(value); }
    bool WriteBytes(const void* data, uint32_t size) override {
        // An empty write succeeds without reaching the writer, so data may be null when size is 0.
        return size == 0 || m_writer.WriteRaw(data, size);
    }
    // This stream goes one way: reads report failure and leave their arguments untouched.
    bool ReadInt32(int32_t& /*value*/) override { return false; }
    bool ReadBytes(void* /*data*/, uint32_t /*size*/) override { return false; }
    uint64_t BytesLeft() const override { return 0; }

private:
    BinaryStreamWriter& m_writer;
};

// And over the element being read: never past the element's end.
class ReaderSaveStream final : public ISaveStream {
public:
    explicit ReaderSaveStream(BinaryStreamReader& reader) : m_reader(reader) {}
    bool WriteInt32(int32_t /*value*/) override { return false; }
    bool WriteBytes(const void* /*data*/, uint32_t /*size*/) override { return false; }
    bool ReadInt32(int32_t& value) override {
        // The length is tested first, so with 3 bytes left the call fails without moving the
        // reader into whatever follows the element.
        return m_reader.BytesRemaining() >= 4 && m_reader.ReadInt32(value);
    }
    bool ReadBytes(void* data, uint32_t size) override {
        return size == 0 || (m_reader.BytesRemaining() >= size && m_reader.ReadRaw(data, size));
    }
    uint64_t BytesLeft() const override { return m_reader.BytesRemaining(); }

private:
    BinaryStreamReader& m_reader;
};

const char* SectionName(uint16_t id) {
    switch (id) {
    case save_section::kGuidCounter:
        return "GuidCounter";
    case save_section::kPlayTime:
        return "PlayTime";
    case save_section::kInstanceStore:
        return "InstanceStore";
    case save_section::kEconomy:
        return "TokenEconomy";
    case save_section::kGameTasks:
        return "GameTaskManager";
    case save_section::kPhotoCounter:
        return "PhotoCounter";
    case save_section::kZooRecord:
        return "ZooRecord";
    case save_section::kDeveloperMode:
        return "DeveloperModeFlag";
    default:
        return "Section";
    }
}

} // namespace

// Writes the low half first, then the high half: 0x0000000500000007 goes out as 7, then 5. The
// second write is tried even when the first failed, and the result covers both.
bool SavePairStamp::WriteBody(BinaryStreamWriter& writer) {
    const bool low = writer.WriteUInt32(static_cast<uint32_t>(m_value));
    return writer.WriteUInt32(static_cast<uint32_t>(m_value >> 32)) && low;
}

void SavePairStamp::Handle(BinaryStreamReader& reader, ElementHandlerRegistry& /*registry*/,
                           uint32_t /*fileVersion*/, uint32_t elementVersion) {
    uint32_t low = 0;
    uint32_t high = 0;
    // An element of another version is passed over and the value stays as it was, which is why the
    // owner sets it to 0 before a load.
    if (elementVersion != GetElementVersion()) {
        return;
    }
    if (reader.BytesRemaining() >= 8 && reader.ReadUInt32(low) && reader.ReadUInt32(high)) {
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. With low 7 and high 5 this gives back 0x0000000500000007.
        m_value = (uint64_t{high} << 32) | low;
    } else {
        // Without its stamp the file it pairs with would not be read.
        reader.MarkDamaged();
    }
}

SectionSet::SectionSet(BinaryPropertyMapFormat* loader, const BinaryPropertyMapWriter* saver)
    : m_loader(loader), m_saver(saver) {
    m_handlers.Register(new ContainerHandler());
}

// Ties one target to one id for both reading and writing. The set passes itself to the handler as
// the object whose OnDamagedSection raises the damage flag. The target is also remembered so that
// LoadDefaults can reset it; it stays the caller's and must outlive the set's use of it.
void SectionSet::Add(uint16_t id, ISaveStateTarget* target) {
    m_handlers.Register(new PropertyMapSectionHandler(id, target, m_loader, this));
    m_writers.Add(new PropertyMapSectionWriter(id, target, m_saver));
    m_targets.push_back(target);
}

namespace {

// A kept section listed in an owning list and registry without being handed over to them.
class KeptWriter final : public IBinaryWritableElement {
public:
    // Holds a plain pointer: deleting the wrapper leaves the section alone, and the section has to
    // live as long as the list is used.
    explicit KeptWriter(KeptSection* section) : m_section(section) {}
    bool WriteBody(BinaryStreamWriter& writer) override { return m_section->WriteBody(writer); }
    uint16_t GetElementType() const override { return m_section->GetElementType(); }
    uint32_t GetElementVersion() const override { return 1; }

private:
    KeptSection* m_section;
};

class KeptHandler final : public IBinaryElementHandler {
public:
    explicit KeptHandler(KeptSection* section) : m_section(section) {}
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry, uint32_t fileVersion,
                uint32_t elementVersion) override {
        m_section->Handle(reader, registry, fileVersion, elementVersion);
    }
    uint16_t GetElementType() const override { return m_section->GetElementType(); }
    uint32_t GetElementVersion() const override { return 1; }

private:
    KeptSection* m_section;
};

// An element that someone else owns, listed in an owning list or registry.
class LentWriter final : public IBinaryWritableElement {
public:
    // Type, version and body all come from the lent element, so the file looks as if the element
    // itself had been listed. The wrapper's destructor does not touch the element, which may
    // therefore be gone by then.
    explicit LentWriter(IBinaryWritableElement* element) : m_element(element) {}
    bool WriteBody(BinaryStreamWriter& writer) override { return m_element->WriteBody(writer); }
    uint16_t GetElementType() const override { return m_element->GetElementType(); }
    uint32_t GetElementVersion() const override { return m_element->GetElementVersion(); }

private:
    IBinaryWritableElement* m_element;
};

class LentHandler final : public IBinaryElementHandler {
public:
    explicit LentHandler(IBinaryElementHandler* handler) : m_handler(handler) {}
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry, uint32_t fileVersion,
                uint32_t elementVersion) override {
        m_handler->Handle(reader, registry, fileVersion, elementVersion);
    }
    uint16_t GetElementType() const override { return m_handler->GetElementType(); }
    uint32_t GetElementVersion() const override { return m_handler->GetElementVersion(); }

private:
    IBinaryElementHandler* m_handler;
};

} // namespace

// Either argument may be null, which makes the element read-only or write-only. Lent elements are
// not remembered for LoadDefaults, so their owner has to reset them, as SlotInfoFile does with its
// stamps.
void SectionSet::AddLent(IBinaryWritableElement* writer, IBinaryElementHandler* handler) {
    if (writer != nullptr) {
        m_writers.Add(new LentWriter(writer));
    }
    if (handler != nullptr) {
        m_handlers.Register(new LentHandler(handler));
    }
}

// Besides being read and written, the section is remembered here so that LoadDefaults resets it;
// otherwise the state of one slot would be written into the file of the next.
void SectionSet::AddKept(KeptSection* section) {
    m_handlers.Register(new KeptHandler(section));
    m_writers.Add(new KeptWriter(section));
    m_kept.push_back(section);
}

// Puts every section back to a fresh game. Targets are given an empty map with version 0, so each
// falls back on its own defaults, and kept sections are reset.
void SectionSet::LoadDefaults() {
    for (ISaveStateTarget* target : m_targets) {
        if (target != nullptr) {
            KRIntrusivePointer<IKRPropertyContainer> empty = EmptyMap();
            target->LoadState(*empty, 0);
        }
    }
    for (KeptSection* section : m_kept) {
        section->Reset();
    }
}

void SectionSet::OnDamagedSection(uint16_t /*sectionId*/) {
    // The flag stays up until ResetDamage, so one bad section marks the whole load however many
    // sections read well after it.
    m_damaged = true;
}

SaveSlotIndex::SaveSlotIndex(IUserStorage* storage, UserFileService* files,
                             BinaryPropertyMapFormat* loader, const BinaryPropertyMapWriter* saver,
                             ZooRecord* zoo, int32_t slotCount)
    : m_files(files), m_zoo(zoo), m_slots(static_cast<size_t>(slotCount > 0 ? slotCount : 0)) {
    // The index is its own target: a save calls SaveState to fill the map and a load hands the map
    // to LoadState.
    m_writers.Add(new PropertyMapSectionWriter(save_section::kSlotIndex, this, saver));
    m_handlers.Register(new ContainerHandler());
    m_handlers.Register(new PropertyMapSectionHandler(save_section::kSlotIndex, this, loader));
    if (storage != nullptr) {
        storage->RegisterFile(kFileName, kFileSize);
    }
}

// Copies the live zoo's name and families into the slot's summary, makes the slot the current one
// and writes the index at once. A slot out of range changes nothing and writes nothing.
void SaveSlotIndex::MarkSlotUsed(int32_t slot) {
    if (!IsSlot(slot)) {
        return;
    }
    SlotSummary& summary = m_slots[static_cast<size_t>(slot)];
    // Without a zoo the slot keeps the name and families it had, and is still enabled.
    if (m_zoo != nullptr) {
        // The index has room for every slot's name at its bound, never for more.
        summary.name = m_zoo->GetName().IsEmpty() ? NoName() : BoundZooName(m_zoo->GetName());
        summary.families = m_zoo->RefreshFamilyStates();
    }
    summary.enabled = true;
    m_current = slot;
    Save();
}

// Empties the summary and writes the index. The current slot is left alone, so a cleared slot can
// still be the last used one.
void SaveSlotIndex::ClearSlot(int32_t slot) {
    if (!IsSlot(slot)) {
        return;
    }
    SlotSummary& summary = m_slots[static_cast<size_t>(slot)];
    summary.name = NoName();
    summary.families.clear();
    summary.enabled = false;
    Save();
}

bool SaveSlotIndex::IsSlotEnabled(int32_t slot) const {
    return IsSlot(slot) && m_slots[static_cast<size_t>(slot)].enabled;
}

UserFileLoad SaveSlotIndex::Load() {
    if (m_files == nullptr) {
        return UserFileLoad::Empty;
    }
    return m_files->Load(kFileName, kFileSize, 1, m_handlers, 0);
}

bool SaveSlotIndex::Save() {
    return m_files != nullptr && m_files->Save(kFileName, kFileSize, kFileVersion, m_writers);
}

KRUnicodeString SaveSlotIndex::GetSlotName(int32_t slot) const {
    return IsSlot(slot) ? m_slots[static_cast<size_t>(slot)].name : NoName();
}

// The pointer leads to the live entry, so a later Load, MarkSlotUsed or ClearSlot changes what the
// caller sees through it. It is null for a slot out of range.
const std::vector<FamilyUnlockState>* SaveSlotIndex::GetSlotFamilies(int32_t slot) const {
    return IsSlot(slot) ? &m_slots[static_cast<size_t>(slot)].families : nullptr;
}

void SaveSlotIndex::LoadState(IKRPropertyContainer& map, int32_t fileVersion) {
    // With version 0 the map is not looked at: the current slot goes back to 0 and the slot
    // summaries stay as they are.
    if (fileVersion == 0) {
        m_current = 0;
        return;
    }
    // A shorter list leaves the slots it does not reach as they were.
    KRIntrusivePointer<KRPropertyVector> list = ReadList(map, ZooVectorKey());
    const int32_t entries = list != nullptr ? list->Count() : 0;
    // Stops at the shorter of the two. With 4 slots, a list of 6 gives its first 4 entries, while
    // a list of 2 fills slots 0 and 1 only.
    for (int32_t i = 0; i < GetSlotCount() && i < entries; ++i) {
        const IKRPropertyContainer* entry = ListMapAt(*list, i);
        // An entry that is no map leaves its slot untouched and does not shift the ones behind it,
        // because the position in the list is the slot number.
        if (entry == nullptr) {
            continue;
        }
        SlotSummary& summary = m_slots[static_cast<size_t>(i)];
        const KRUnicodeString* name =
            entry->GetValueOrDefault<KRUnicodeString>(ZooNameKey(), nullptr);
        summary.name = name != nullptr ? BoundZooName(*name) : NoName();
        // SaveState writes this key only when it is true, so a missing key means a slot that is
        // not in use.
        const bool* enabled = entry->GetValueOrDefault<bool>(EnabledKey(), nullptr);
        summary.enabled = enabled != nullptr && *enabled;
        // Cleared before the version test, so that a second load does not append to the first
        // one's families and an older file leaves none behind.
        summary.families.clear();
        if (fileVersion >= kFirstVersionWithFamilies) {
            KRIntrusivePointer<KRPropertyVector> families = ReadList(*entry, FamilyListKey());
            for (int32_t f = 0; families != nullptr && f < families->Count(); ++f) {
                const IKRPropertyContainer* state = ListMapAt(*families, f);
                if (state != nullptr) {
                    summary.families.emplace_back();
                    summary.families.back().Load(*state, fileVersion);
                }
            }
        }
    }
    // The slot is stored unsigned and compared unsigned. A saved -1 comes back as 4294967295,
    // fails the range check below and becomes 0, as does a missing key.
    const uint32_t* current = map.GetValueOrDefault<uint32_t>(SlotIndexKey(), nullptr);
    const uint32_t slot = current != nullptr ? *current : 0;
    // A slot the game does not have becomes the first one.
    m_current = slot < static_cast<uint32_t>(GetSlotCount()) ? static_cast<int32_t>(slot) : 0;
}

void SaveSlotIndex::SaveState(IKRPropertyContainer& map) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    // Unused slots get an entry too, since LoadState finds a slot by its position in the list.
    for (const SlotSummary& summary : m_slots) {
        KRIntrusivePointer<IKRPropertyContainer> entry = EmptyMap();
        // An empty name and None are both left out; reading turns the missing key into None.
        if (!summary.name.IsEmpty() && summary.name.Compare(u"None") != 0) {
            KRPropertyMap::SetUnicodeString(*entry, ZooNameKey(), summary.name);
        }
        if (summary.enabled) {
            KRPropertyMap::SetBool(*entry, EnabledKey(), true);
        }
        KRIntrusivePointer<KRPropertyVector> families(new KRPropertyVector());
        for (const FamilyUnlockState& state : summary.families) {
            KRIntrusivePointer<IKRPropertyContainer> saved = EmptyMap();
            state.Save(*saved);
            AppendListMap(*families, saved.Get());
        }
        KRPropertyMap::SetObject(*entry, FamilyListKey(), families.Get());
        AppendListMap(*list, entry.Get());
    }
    KRPropertyMap::SetObject(map, ZooVectorKey(), list.Get());
    KRPropertyMap::SetUnsignedIntValue(map, SlotIndexKey(), static_cast<uint32_t>(m_current));
}

// Names the file and also registers it with the storage. SaveSlotSet does this once per slot when
// it is built; switching slots later goes through SetSlotName, which changes the name alone.
void SaveSlotFile::SelectSlot(int32_t slot) {
    SetSlotName(slot);
    if (m_storage != nullptr) {
        m_storage->RegisterFile(m_name, m_size);
    }
}

void SaveSlotFile::SetSlotName(int32_t slot) {
    // The slot number is appended without padding: prefix ZooInfo and slot 2 give ZooInfo2.
    m_name = m_prefix + std::to_string(slot);
}

// The file is not removed but overwritten with a fresh buffer of its full size.
bool SaveSlotFile::Clear() {
    MemoryFileBuffer empty(m_size);
    return m_storage != nullptr && m_storage->WriteFile(m_name, empty);
}

SlotInfoFile::SlotInfoFile(IUserStorage* storage, UserFileService* files, SectionSet* sections)
    : SaveSlotFile(storage, "ZooInfo", kFileSize), m_files(files), m_sections(sections) {
    // The same stamp object serves as writer and handler, so it travels in the information file
    // beside the sections. UserFilesRoot fills the set before building this file, which lists the
    // stamp behind them.
    m_sections->AddLent(&m_stamp, &m_stamp);
}

// The flag keeps a second call from listing the stamp twice. Without an album this is not called,
// and the information file then carries no photograph stamp.
void SlotInfoFile::PairPhotoFile() {
    if (!m_photoPaired) {
        m_photoPaired = true;
        m_sections->AddLent(&m_photoStamp, &m_photoStamp);
    }
}

// Returns true when the sections now hold the file's state, and false when they hold defaults.
// WasDamaged is a separate answer: a file with one bad section still loads, but counts as damaged.
bool SlotInfoFile::Load() {
    // A file without a stamp element leaves the stamps as they are, so those of the slot loaded
    // before would otherwise pass for this one's.
    m_stamp.Set(0);
    m_photoStamp.Set(0);
    MemoryFileBuffer buffer(kFileSize);
    const bool read = m_storage != nullptr && m_storage->ReadFile(GetName(), buffer);
    UserFileLoad result = UserFileLoad::Empty;
    m_sections->ResetDamage();
    if (read) {
        // A file whose first element is no header is a version-1 file made of its payload.
        BinaryStreamReader probe(buffer.GetStream());
        uint16_t type = 0;
        uint32_t version = 0;
        uint32_t bodySize = 0;
        const bool headed = buffer.HasValidHeader() &&
                            probe.ReadElementHeader(type, version, bodySize) &&
                            type == kFileHeaderElementType;
        // The probe has moved the stream, so it goes back to just behind the magic and the
        // elements are read again from the first one.
        buffer.GetStream().Seek(static_cast<int32_t>(MemoryFileBuffer::kMagicLength),
                                IKRStream::kSeekBegin);
        // A buffer without a valid header also goes to Decode, which tells an empty file from a
        // damaged one. Only a buffer with the magic but no file header element takes the other
        // branch.
        if (headed || !buffer.HasValidHeader()) {
            result = UserFileService::Decode(buffer, 1, m_sections->GetHandlers(), 0);
        } else {
            // Here the payload is the first element, so it is read directly and its handlers are
            // told file version 1.
            BinaryStreamReader reader(buffer.GetStream());
            const bool ok =
                reader.ReadElementHeader(type, version, bodySize) &&
                reader.ReadElementBody(type, version, bodySize, m_sections->GetHandlers(), 1) &&
                !reader.Failed() && !reader.IsBroken();
            // A read that broke off is Damaged; one that reached its end while some element marked
            // itself damaged is Partial.
            result = !ok                  ? UserFileLoad::Damaged
                     : reader.IsDamaged() ? UserFileLoad::Partial
                                          : UserFileLoad::Loaded;
        }
    }
    // A section that did not read keeps its state (every other one was read); a file whose
    // elements do not hold together lost what stood behind the break, so it counts as no save.
    if (result == UserFileLoad::Partial) {
        // The good sections are kept, but the set is flagged so that the test below still saves a
        // copy of the file. The id is ignored by OnDamagedSection.
        result = UserFileLoad::Loaded;
        m_sections->OnDamagedSection(0);
    }
    m_damaged = result == UserFileLoad::Damaged || m_sections->WasDamaged();
    // Damage can only be found in a buffer that was read, so m_storage is not null in this block.
    if (m_damaged) {
        // The player's data is not thrown away by the next save.
        m_storage->KeepDamagedCopy(GetName(), buffer);
        std::fprintf(stderr, "user files: %s does not read; kept as %s.bad\n", GetName().c_str(),
                     GetName().c_str());
        m_storage->ShowFileError();
    }
    // Reached for an empty as well as a damaged file. The stamps are zeroed again because they may
    // have been read before the break, and would then pair the other files with a zoo that starts
    // from defaults.
    if (result != UserFileLoad::Loaded) {
        m_stamp.Set(0);
        m_photoStamp.Set(0);
        m_sections->LoadDefaults();
        return false;
    }
    return true;
}

bool SlotInfoFile::Save() {
    // The stamps go out with the sections, so they have to be set before this call, as
    // SaveSlotSet::WriteInfo does.
    return m_files != nullptr &&
           m_files->Save(GetName(), kFileSize, kFileVersion, m_sections->GetWriters());
}

bool SnapshotStoreElement::WriteBody(BinaryStreamWriter& writer) {
    // The table knows nothing of elements: it writes through this adapter straight into the
    // element's body. Without a table the element reports failure.
    WriterSaveStream stream(writer);
    return m_table != nullptr && m_table->Save(stream);
}

void SnapshotStoreElement::Handle(BinaryStreamReader& reader, ElementHandlerRegistry& /*registry*/,
                                  uint32_t /*fileVersion*/, uint32_t elementVersion) {
    if (elementVersion != GetElementVersion() || m_table == nullptr) {
        return;
    }
    ReaderSaveStream stream(reader);
    m_table->Load(stream, InstanceRecordTable::kSectionTag);
}

// Works in two passes, because the count stands before the pictures: the first chooses those that
// fit, the second writes the count and then GUID, size and bytes of each.
bool ThumbnailStoreElement::WriteBody(BinaryStreamWriter& writer) {
    ISavedThumbnails::Saved pictures;
    if (m_thumbnails != nullptr) {
        m_thumbnails->CollectSaved(pictures);
    }
    // The element is the file's last: what the stream has left is the pictures' room, less the
    // count.
    IKRStream& stream = writer.GetStream();
    const uint32_t size = stream.Size();
    const uint32_t at = stream.Tell();
    // The 4 is the count. With a size of 1000 and a position of 900 the room is 96 bytes. Without
    // the test the unsigned subtraction would wrap when fewer than 4 bytes are left.
    uint64_t room = size > at + 4 ? size - at - 4 : 0;
    size_t dropped = 0;
    ISavedThumbnails::Saved kept;
    for (const auto& [guid, bytes] : pictures) {
        // The 8 bytes are the GUID and the size. With 96 bytes of room, a picture of 80 takes 88
        // and leaves 8, and one of 10 then needs 18 and is dropped. The loop goes on, since a
        // smaller picture may still fit.
        const uint64_t needs = 8 + uint64_t{bytes->size()};
        if (bytes->size() > kMaxPictureBytes || needs > room) {
            ++dropped;
            continue;
        }
        room -= needs;
        kept.emplace_back(guid, bytes);
    }
    if (dropped > 0) {
        std::fprintf(stderr, "user files: %zu thumbnails do not fit the snapshot file; not kept\n",
                     dropped);
    }
    bool written = writer.WriteUInt32(static_cast<uint32_t>(kept.size()));
    for (const auto& [guid, bytes] : kept) {
        // Writing goes on after a failure, but the result stays false once any write has failed.
        written = writer.WriteUInt32(guid) && written;
        written = writer.WriteUInt32(static_cast<uint32_t>(bytes->size())) && written;
        written = writer.WriteRaw(bytes->data(), static_cast<uint32_t>(bytes->size())) && written;
    }
    return written;
}

void ThumbnailStoreElement::Handle(BinaryStreamReader& reader, ElementHandlerRegistry& /*registry*/,
                                   uint32_t /*fileVersion*/, uint32_t elementVersion) {
    if (elementVersion != GetElementVersion() || m_thumbnails == nullptr) {
        return;
    }
    // The count is checked against the bytes behind it before the loop starts: 1000 pictures need
    // at least 8000 bytes, so a broken count does not set off a long loop.
    uint32_t count = 0;
    // Each picture takes its GUID and size at least.
    if (!reader.ReadUInt32(count) || !reader.Expect(uint64_t{count} * 8)) {
        return;
    }
    // One buffer serves all pictures, so the bytes handed to RestoreSaved hold only until the next
    // round.
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t guid = 0;
        uint32_t size = 0;
        if (!reader.ReadUInt32(guid) || !reader.ReadUInt32(size)) {
            return;
        }
        // Checked before the buffer grows, so a broken size cannot ask for a huge allocation.
        // After a wrong size the start of the next picture is unknown, so reading stops here.
        if (size > kMaxPictureBytes || !reader.Expect(size)) {
            reader.MarkDamaged();
            return;
        }
        bytes.resize(size);
        if (!reader.ReadRaw(bytes.data(), size)) {
            return;
        }
        // No GUID is 0; a picture that does not decode leaves its animal without one.
        if (guid == 0 || !m_thumbnails->RestoreSaved(guid, bytes.data(), bytes.size())) {
            // The size was right, so the next picture starts where it should: the damage is noted
            // and the loop goes on.
            reader.MarkDamaged();
        }
    }
}

// Boils the pictures down to one number, so that a change can be noticed without keeping a second
// copy of them. The order in which CollectSaved lists them counts too.
uint64_t ThumbnailStoreElement::Digest() {
    ISavedThumbnails::Saved pictures;
    if (m_thumbnails != nullptr) {
        m_thumbnails->CollectSaved(pictures);
    }
    // FNV-1a over the GUIDs, sizes and bytes.
    uint64_t digest = 14695981039346656037ull;
    auto mix = [&digest](const uint8_t* data, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            digest = (digest ^ data[i]) * 1099511628211ull;
        }
    };
    for (const auto& [guid, bytes] : pictures) {
        // The GUID and size go in before the bytes, so the digest also covers which animal a
        // picture belongs to and where it ends. They are mixed in the machine's byte order, which
        // is enough for comparing digests within one run.
        const uint32_t head[2] = {guid, static_cast<uint32_t>(bytes->size())};
        mix(reinterpret_cast<const uint8_t*>(head), sizeof(head));
        mix(bytes->data(), bytes->size());
    }
    return digest;
}

// Four stamps are at work. m_pair is the one the information file names, m_stamp goes into the
// file being written, m_staged belongs to a staged file that waits for the information file (0
// when none waits), and m_lastStamp is the last one given out.
PairedSlotFile::PairedSlotFile(IUserStorage* storage, UserFileService* files, const char* prefix,
                               uint32_t size, uint32_t version)
    : SaveSlotFile(storage, prefix, size), m_files(files), m_version(version) {}

// Decodes the buffer with handlers for the container and the stamp alone, so no record or
// photograph reaches the game before the file is known to be the right one. The result is 0 when
// no stamp was read.
uint64_t PairedSlotFile::ReadStamp(MemoryFileBuffer& buffer, UserFileLoad* found) {
    SavePairStamp stamp;
    ContainerHandler container;
    // The handlers are locals, so the registry must not own them.
    ElementHandlerRegistry probe(false);
    probe.Register(&container);
    probe.Register(&stamp);
    const UserFileLoad result = UserFileService::Decode(buffer, 1, probe, 0);
    if (found != nullptr) {
        *found = result;
    }
    return stamp.Get();
}

// Reads the stamp first and fills the registry only when it equals m_pair. Returns true for a
// whole, matching file, and false for one that is missing, foreign or damaged, although a damaged
// one may have filled part of the registry. Callers that pass the flag learn of damage and have a
// copy kept.
bool PairedSlotFile::LoadMatching(ElementHandlerRegistry& registry, bool* damaged) {
    if (damaged != nullptr) {
        *damaged = false;
    }
    MemoryFileBuffer buffer(GetFileSize());
    if (m_storage == nullptr || !m_storage->ReadFile(GetName(), buffer)) {
        return false;
    }
    UserFileLoad found = UserFileLoad::Empty;
    const uint64_t stamp = ReadStamp(buffer, &found);
    // A file without a stamp gives 0, which matches an information file that names none.
    const bool ours = stamp == m_pair;
    // A readable file with another stamp is foreign, not damaged. A partial file with stamp 0 is
    // treated as damaged instead, since the stamp itself may be what was lost.
    if (!ours &&
        (found == UserFileLoad::Loaded || (found == UserFileLoad::Partial && stamp != 0))) {
        std::fprintf(stderr, "user files: %s belongs to another save; not read\n",
                     GetName().c_str());
        return false;
    }
    // A file of this save that is damaged further on still gives what stands before the damage.
    if (ours) {
        found = UserFileService::Decode(buffer, 1, registry, 0);
    }
    if (found == UserFileLoad::Damaged || found == UserFileLoad::Partial) {
        std::fprintf(stderr, "user files: %s is damaged\n", GetName().c_str());
        if (damaged != nullptr) {
            *damaged = true;
            // The next save writes over the file: the player's copy stays beside it.
            m_storage->KeepDamagedCopy(GetName(), buffer);
        }
    }
    return found == UserFileLoad::Loaded;
}

// Gives a stamp greater than the last one given and the current pair, even when the clock has been
// set back: with a last stamp of 150 and a clock at 100 the result is 151. It is at least 1,
// because 0 means no stamp.
uint64_t PairedSlotFile::NextStamp() {
    // Time-based, so that the files of a zoo started afresh never take an older save's stamp.
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const uint64_t floor = std::max(m_lastStamp, m_pair) + 1;
    m_lastStamp = std::max(now > 0 ? static_cast<uint64_t>(now) : uint64_t{0}, floor);
    return m_lastStamp;
}

// Needs m_pair from the information file, so SaveSlotSet::Load sets the stamps before it loads the
// files, and both Load methods call this before they read.
void PairedSlotFile::SettleStaged() {
    // A save cut short between its two files left the new file waiting: it is the zoo's when
    // the information file names it.
    if (m_storage != nullptr && m_storage->HasFile(GetStagedName())) {
        MemoryFileBuffer staged(GetFileSize());
        const uint64_t stamp =
            m_storage->ReadFile(GetStagedName(), staged) ? ReadStamp(staged) : uint64_t{0};
        // An unreadable staged file gives 0, which must not match an m_pair of 0. One with a stamp
        // that the information file does not name comes from a save that was not completed, so the
        // file already in place stays the zoo's.
        if (stamp == 0 || stamp != m_pair || !m_storage->ReplaceFile(GetStagedName(), GetName())) {
            m_storage->RemoveFile(GetStagedName());
        }
    }
}

// The stamp is set first because the payload writes it. The file in place is not touched, and if
// the write fails m_staged is 0, so the information file goes on naming the old one.
void PairedSlotFile::Stage(IBinaryWritableElement& payload) {
    m_stamp.Set(NextStamp());
    m_staged =
        m_files != nullptr && m_files->Save(GetStagedName(), GetFileSize(), m_version, payload)
            ? m_stamp.Get()
            : 0;
}

void PairedSlotFile::FinishStaged(bool infoWritten) {
    if (m_staged == 0 || m_storage == nullptr) {
        return;
    }
    if (infoWritten) {
        // The information file names the new file: even when the move fails here, the next
        // load settles it.
        m_pair = m_staged;
        // From here the new file stands under the slot's usual name in place of the old one.
        m_storage->ReplaceFile(GetStagedName(), GetName());
        OnCommitted();
    } else {
        // The information file on disk still names the old stamp, which fits the file in place, so
        // the staged one is dropped.
        m_storage->RemoveFile(GetStagedName());
    }
    m_staged = 0;
}

void PairedSlotFile::KeepCopy() {
    if (m_storage == nullptr || !m_storage->HasFile(GetName())) {
        return;
    }
    MemoryFileBuffer buffer(GetFileSize());
    // A file that was only cleared holds nothing of the player's and would not be worth a copy.
    if (m_storage->ReadFile(GetName(), buffer) && !buffer.IsCleared()) {
        m_storage->KeepDamagedCopy(GetName(), buffer);
    }
}

// Forgets both stamps, so a leftover staged file can no longer be taken for the zoo's. m_lastStamp
// stays, so the next stamp is still a higher one.
bool PairedSlotFile::Clear() {
    if (m_storage != nullptr) {
        m_storage->RemoveFile(GetStagedName());
    }
    m_pair = 0;
    m_staged = 0;
    return m_files != nullptr && m_files->Clear(GetName(), GetFileSize());
}

SlotSnapshotFile::SlotSnapshotFile(IUserStorage* storage, UserFileService* files,
                                   InstanceRecordTable* table, ISavedThumbnails* thumbnails)
    : PairedSlotFile(storage, files, "ZooThmb", kFileSize, kFileVersion), m_table(table),
      m_element(table), m_thumbnails(thumbnails), m_keepsPictures(thumbnails != nullptr) {
    // The stamp is added first, so that damage further on still leaves the file recognisable as
    // this save's.
    m_writers.Add(&m_stamp);
    m_writers.Add(&m_element);
    m_handlers.Register(&m_container);
    m_handlers.Register(&m_stamp);
    m_handlers.Register(&m_element);
    // The same handlers without the pictures, for the merge that Save makes.
    m_recordHandlers.Register(&m_container);
    m_recordHandlers.Register(&m_stamp);
    m_recordHandlers.Register(&m_element);
    if (m_keepsPictures) {
        // Behind the records, so that pictures never take the records' room.
        m_writers.Add(&m_thumbnails);
        m_handlers.Register(&m_thumbnails);
        // The starting point for HasContent: pictures present when the file object is built do not
        // count as a change.
        m_pictures = m_thumbnails.Digest();
    }
}

// Recomputes the digest over all pictures when the table itself has no changes, so a call is not
// free.
bool SlotSnapshotFile::HasContent() {
    return m_table != nullptr &&
           (m_table->IsModified() || (m_keepsPictures && m_thumbnails.Digest() != m_pictures));
}

bool SlotSnapshotFile::Load() {
    if (m_table == nullptr || m_files == nullptr) {
        return true;
    }
    // Has to come before reading, because the file under the usual name may still be the older
    // one.
    SettleStaged();
    // An unchanged table is emptied, so that records of the slot played before do not mix with
    // this one's. A table with unsaved changes is left as it is.
    if (!m_table->IsModified()) {
        m_table->Clear();
    }
    LoadMatching(m_handlers);
    // What the file held is what is kept now.
    if (m_keepsPictures) {
        m_pictures = m_thumbnails.Digest();
    }
    return true;
}

// Stages the file; it takes its place only when WriteInfo has written the information file. True
// means there was something to write, while GetStagedStamp tells whether the staging worked.
bool SlotSnapshotFile::Save() {
    if (m_table == nullptr || m_files == nullptr) {
        return false;
    }
    // Records the table has not read yet are merged in before the whole table goes out.
    if (m_table->WasEmptied() || m_table->IsModified()) {
        // Pictures are left out of this read, so the older ones in the file do not replace those
        // in memory.
        LoadMatching(m_recordHandlers);
    }
    if (!HasContent()) {
        return false;
    }
    if (m_keepsPictures) {
        // Held apart from m_pictures, because the file does not count as written until the
        // information file names it.
        m_stagedPictures = m_thumbnails.Digest();
    }
    Stage(m_writers);
    return true;
}

bool SlotSnapshotFile::Clear() {
    return PairedSlotFile::Clear();
}

// The album gives the file's size and version in the initialiser list, so it must not be null;
// UserFilesRoot builds this object only when there is one.
SlotPhotoFile::SlotPhotoFile(IUserStorage* storage, UserFileService* files,
                             IPhotoSaveElements* album)
    : PairedSlotFile(storage, files, "ZooPhoto", album->GetFileSize(), album->GetFileVersion()),
      m_album(album) {
    Forget();
}

// The stamp is written as the first element, ahead of the photographs, which are tried even if it
// failed.
bool SlotPhotoFile::Payload::WriteBody(BinaryStreamWriter& writer) {
    const bool stamped = writer.WriteElement(m_file.m_stamp);
    return m_file.m_album->WritePhotos(writer) && stamped;
}

// True when the album differs from what the file holds, or when that is not known because the file
// was damaged; the next save then writes it anew.
bool SlotPhotoFile::HasContent() {
    return !m_known || m_album->GetDigest() != m_digest;
}

bool SlotPhotoFile::Load() {
    SettleStaged();
    bool damaged = false;
    // BeginRead and EndRead enclose the read even when there is no file or it belongs to another
    // save, so the photographs of the slot before do not remain.
    LoadMatching(m_album->BeginRead(), &damaged);
    m_album->EndRead();
    if (damaged) {
        std::fprintf(stderr,
                     "user files: %s does not read whole; the photographs read are kept, the "
                     "file as %s.bad\n",
                     GetName().c_str(), GetName().c_str());
        m_storage->ShowFileError();
    }
    // What the file held is what the album holds now; nothing to write until it changes.
    m_known = !damaged;
    m_digest = m_album->GetDigest();
    return true;
}

void SlotPhotoFile::Forget() {
    // A read that delivers nothing is what empties the album.
    m_album->BeginRead();
    m_album->EndRead();
    // An empty album needs no file until a photograph is taken.
    m_known = true;
    m_digest = m_album->GetDigest();
}

bool SlotPhotoFile::Save() {
    if (!HasContent()) {
        return false;
    }
    // The digest of what is being staged moves to m_digest only in OnCommitted. If the information
    // file cannot be written, HasContent stays true and the next save tries again.
    m_stagedDigest = m_album->GetDigest();
    Stage(m_payload);
    return true;
}

void SlotPhotoFile::OnCommitted() {
    m_known = true;
    m_digest = m_stagedDigest;
}

// The album in memory is emptied along with the file, so the old photographs are not saved into
// the new zoo.
bool SlotPhotoFile::Clear() {
    Forget();
    return PairedSlotFile::Clear();
}

SaveSlotSet::SaveSlotSet(int32_t slotCount, SaveSlotIndex* index, SlotInfoFile* info,
                         SlotSnapshotFile* snapshots, SlotPhotoFile* photos)
    : m_count(slotCount), m_index(index), m_info(info), m_snapshots(snapshots), m_photos(photos) {
    // Every slot's files are registered with the storage up front; after that the names go back to
    // slot 0.
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        m_info->SelectSlot(slot);
        m_snapshots->SelectSlot(slot);
        if (m_photos != nullptr) {
            m_photos->SelectSlot(slot);
        }
    }
    m_info->SetSlotName(0);
    m_snapshots->SetSlotName(0);
    if (m_photos != nullptr) {
        m_photos->SetSlotName(0);
        m_info->PairPhotoFile();
    }
}

// All files of the slot change name together, so that none reads or writes another slot's data.
// Nothing is loaded here, and a slot out of range is ignored.
void SaveSlotSet::Select(int32_t slot) {
    if (slot < 0 || slot >= m_count) {
        return;
    }
    m_current = slot;
    m_info->SetSlotName(slot);
    m_snapshots->SetSlotName(slot);
    if (m_photos != nullptr) {
        m_photos->SetSlotName(slot);
    }
}

bool SaveSlotSet::IsEmpty() const {
    // Goes by the index alone; the slot's files are not opened.
    return !m_index->IsSlotEnabled(m_current);
}

// The order matters: the information file gives the stamps, and the other files need them to
// settle a staged file and to tell whether they belong to this save. The result speaks of the
// information file only.
bool SaveSlotSet::Load() {
    const bool loaded = m_info->Load();
    if (m_info->WasDamaged()) {
        // A damaged information file may have lost its stamps, and the files it named would then
        // be passed over and written over by the next save. Copies are taken before that can
        // happen.
        m_snapshots->KeepCopy();
        if (m_photos != nullptr) {
            m_photos->KeepCopy();
        }
    }
    // Set even when the load failed; the stamps are 0 then, so files with a stamp no longer match.
    m_snapshots->SetPairStamp(m_info->GetStamp());
    if (m_photos != nullptr) {
        m_photos->SetPairStamp(m_info->GetPhotoStamp());
    }
    if (!loaded) {
        if (m_photos != nullptr) {
            m_photos->Forget();
        }
        return false;
    }
    m_snapshots->Load();
    if (m_photos != nullptr) {
        m_photos->Load();
    }
    return true;
}

// The index entry, the stamps and the files are reset together, so that an information file
// written next does not name files of the old zoo.
void SaveSlotSet::Clear() {
    m_index->ClearSlot(m_current);
    m_info->SetStamp(0);
    m_info->SetPhotoStamp(0);
    m_info->Clear();
    m_snapshots->Clear();
    if (m_photos != nullptr) {
        m_photos->Clear();
    }
}

bool SaveSlotSet::SavePhotos() {
    // This only stages the photographs; WriteInfo has to follow before they count as saved.
    return m_photos != nullptr && m_photos->Save();
}

// Completes a save. Both staged files hang on the one write of the information file: if it
// succeeds they are moved into place, if not they are removed and the old save stays whole.
void SaveSlotSet::WriteInfo() {
    const uint64_t staged = m_snapshots->GetStagedStamp();
    // A file that was not staged keeps its old stamp, so it still matches. With snapshots staged
    // as 151 and photographs unchanged at 90, the information file names 151 and 90.
    m_info->SetStamp(staged != 0 ? staged : m_snapshots->GetPairStamp());
    if (m_photos != nullptr) {
        const uint64_t photos = m_photos->GetStagedStamp();
        m_info->SetPhotoStamp(photos != 0 ? photos : m_photos->GetPairStamp());
    }
    const bool written = m_info->Save();
    m_snapshots->FinishStaged(written);
    if (m_photos != nullptr) {
        m_photos->FinishStaged(written);
    }
}

// With keep set, the index and information file are written only if there were new records,
// pictures or photographs to save. Without it they are written in any case.
void SaveSlotSet::Save(bool keep) {
    const bool saved = m_snapshots->Save();
    // New photographs are saved like new records, whatever the timer says.
    const bool photos = SavePhotos();
    if (saved || photos || !keep) {
        m_index->MarkSlotUsed(m_current);
        WriteInfo();
    }
    pendingSaveMark = false;
}

// Like Save without keep: the index and information file are written whether or not anything was
// staged.
void SaveSlotSet::SaveNow() {
    m_snapshots->Save();
    SavePhotos();
    m_index->MarkSlotUsed(m_current);
    WriteInfo();
    pendingSaveMark = false;
}

// Tells whether a save may be held back. A forced save is not held back. Otherwise, without the
// time limit the answer is yes, and with it the answer is yes until more than kHoldSeconds have
// passed since the last save.
bool SaveTimer::ShouldKeep(bool timeLimited) const {
    return !m_forced && (!timeLimited || Now() - m_lastSave <= kHoldSeconds);
}

void SaveTimer::MarkSaved() {
    m_lastSave = Now();
    // A force request lasts until the next save and is then used up.
    m_forced = false;
}

float SaveTimer::Now() const {
    // Without a clock the time stands still at 0.
    return m_clock != nullptr ? m_clock->GetTime() : 0.0f;
}

void SaveSlotMenu::Refresh() {
    m_slots->GetIndex().Load();
    // The index is read again each time, but its current slot is selected only the first time, so
    // a later refresh does not undo a choice made in the menu.
    if (!m_refreshed) {
        m_refreshed = true;
        m_slots->Select(m_slots->GetIndex().GetCurrentSlot());
    }
}

int32_t SaveSlotMenu::GetLastUsedSlot() const {
    // This is the index's last used slot, which can differ from the one selected with SelectSlot
    // until that slot is saved.
    return m_slots->GetIndex().GetCurrentSlot();
}

KRUnicodeString SaveSlotMenu::GetSlotDisplayName(int32_t index) const {
    // A slot without data gives an empty string here, not the name None that the index keeps for
    // it.
    return SlotHasData(index) ? m_slots->GetIndex().GetSlotName(index) : KRUnicodeString();
}

bool SaveSlotMenu::SlotHasData(int32_t index) const {
    return m_slots->GetIndex().IsSlotEnabled(index);
}

bool SaveSlotMenu::CurrentZooHasFamily() const {
    if (m_zoo == nullptr) {
        return false;
    }
    // Asks the live zoo and not the summary in the index, which is only as recent as the last
    // save.
    for (const FamilyUnlockState& family : m_zoo->RefreshFamilyStates()) {
        if (family.IsUnlocked()) {
            return true;
        }
    }
    return false;
}

void SaveSlotMenu::SelectSlot(int32_t index) {
    m_slots->Select(index);
}

UserFilesRoot::UserFilesRoot(const Services& services)
    : KRUListener(services.messages), m_services(services) {
    // Without a schema both pointers stay null and are passed on as such to the sections and the
    // index.
    if (m_services.schema != nullptr) {
        m_loader = std::make_unique<BinaryPropertyMapFormat>(*m_services.schema);
        m_saver = std::make_unique<BinaryPropertyMapWriter>(*m_services.schema, nullptr);
    }
    m_sections = std::make_unique<SectionSet>(m_loader.get(), m_saver.get());
    // Fixes the order in which the sections are added to the set.
    const std::pair<uint16_t, ISaveStateTarget*> order[] = {
        {save_section::kGuidCounter, m_services.guidCounter},
        {save_section::kPlayTime, m_services.playTime},
        {save_section::kInstanceStore, m_services.instanceStore},
        {save_section::kEconomy, m_services.economy},
        {save_section::kGameTasks, m_services.gameTasks},
        {save_section::kPhotoCounter, m_services.photoCounter},
        {save_section::kZooRecord, m_services.zoo},
        {save_section::kDeveloperMode, m_services.developerMode},
    };
    for (const auto& [id, target] : order) {
        if (target != nullptr) {
            m_sections->Add(id, target);
        } else {
            m_standIns.push_back(std::make_unique<KeptSection>(id, SectionName(id)));
            m_sections->AddKept(m_standIns.back().get());
        }
    }
    m_files = std::make_unique<UserFileService>(m_services.storage);
    // Without storage there is a single slot.
    const int32_t slotCount =
        m_services.storage != nullptr ? m_services.storage->GetSlotCount() : 1;
    m_index = std::make_unique<SaveSlotIndex>(m_services.storage, m_files.get(), m_loader.get(),
                                              m_saver.get(), m_services.zoo, slotCount);
    m_info = std::make_unique<SlotInfoFile>(m_services.storage, m_files.get(), m_sections.get());
    m_snapshotFile = std::make_unique<SlotSnapshotFile>(
        m_services.storage, m_files.get(), m_services.snapshots, m_services.thumbnails);
    if (m_services.photos != nullptr) {
        m_photoFile =
            std::make_unique<SlotPhotoFile>(m_services.storage, m_files.get(), m_services.photos);
    }
    m_settings = std::make_unique<UserSettingsFile>(m_services.storage, m_files.get(),
                                                    m_services.config, m_services.volume);
    m_slots = std::make_unique<SaveSlotSet>(slotCount, m_index.get(), m_info.get(),
                                            m_snapshotFile.get(), m_photoFile.get());
    m_timer = std::make_unique<SaveTimer>(m_services.clock);
    m_menu = std::make_unique<SaveSlotMenu>(m_slots.get(), m_services.zoo);
    // From here the settings can call Save and WillSave, so this comes after all the parts have
    // been built.
    if (m_services.settings != nullptr) {
        m_services.settings->SetSaveHandler(this);
    }
    if (m_services.messages != nullptr) {
        m_services.messages->Subscribe(MsgType::ForceSaveGame, this);
        m_services.messages->Subscribe(MsgType::LoadSavedUserSettings, this);
    }
}

UserFilesRoot::~UserFilesRoot() {
    // Taken back first, so that no save request arrives while the parts are going away.
    if (m_services.settings != nullptr) {
        m_services.settings->SetSaveHandler(nullptr);
    }
    m_menu.reset();
    m_timer.reset();
    m_slots.reset();
    m_settings.reset();
    m_photoFile.reset();
    m_snapshotFile.reset();
    m_info.reset();
    m_index.reset();
    m_files.reset();
    m_sections.reset();
    m_standIns.clear();
}

void UserFilesRoot::Save(bool saveOnExit,
                         KRIntrusivePointer<IKRPropertyContainer> /*nextSetting*/) {
    const bool keep = m_timer->ShouldKeep(saveOnExit);
    m_slots->Save(keep);
    // The timer starts again even when the save was held back and nothing was written.
    m_timer->MarkSaved();
}

// Tells beforehand whether Save would write more than 1,048,576 bytes. Files count with their full
// size, whatever they hold, and the index and information file are added to each save that is not
// skipped.
bool UserFilesRoot::WillSave(bool saveOnExit) {
    const bool keep = m_timer->ShouldKeep(saveOnExit);
    const uint64_t snapshots = m_snapshotFile->HasContent() ? SlotSnapshotFile::kFileSize : 0;
    const uint64_t photos =
        m_photoFile != nullptr && m_photoFile->HasContent() ? m_photoFile->GetFileSize() : 0;
    // The same condition under which SaveSlotSet::Save leaves the information file alone.
    if (keep && snapshots == 0 && photos == 0) {
        return false;
    }
    return snapshots + photos + SaveSlotIndex::kFileSize + SlotInfoFile::kFileSize > (1u << 20);
}

void UserFilesRoot::OnMessage(KRMessage* message) {
    if (message->GetTypeId() == MsgType::ForceSaveGame) {
        // Does not save by itself: it makes the next Save go through whatever the timer says.
        m_timer->Force();
    } else if (message->GetTypeId() == MsgType::LoadSavedUserSettings) {
        m_settings->Load();
    }
}

// Lists the sections for which no service was given, in the order in which they were added.
std::vector<std::string> UserFilesRoot::StandInNames() const {
    std::vector<std::string> names;
    for (const auto& section : m_standIns) {
        names.push_back(section->GetName());
    }
    return names;
}
