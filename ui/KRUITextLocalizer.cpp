/*
 * Loads string tables from files and expands the references in interface texts with them. A table
 * parses one file into entries sorted by name plus a block of UTF-16 text, and the localizer keeps
 * a list of such tables, searched in order. Tables arrive through direct calls or a message naming
 * a list of files, and a reload message rebuilds them in place for the current language. Translate
 * copies a text while replacing its braces, looking names up in the tables and expanding what it
 * finds recursively under one shared budget.
 */
#include "ui/KRUITextLocalizer.h"

#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "ui/GuiProperties.h"
#include "ui/GuiTypes.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Little-endian and read byte by byte, so the address needs no alignment: bytes 34 12 (hex) give
// 0x1234.
uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t ReadU32(const uint8_t* p) {
    // The casts come before the shifts because a top byte of 0x80 or more, shifted by 24 as an
    // int, would not fit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Load and Lookup must search with the same order, or entries would be missed.
bool TokenLess(const std::pair<StringToken, uint32_t>& a, const StringToken& b) {
    return a.first < b;
}

} // namespace

// The file holds a 4-byte header with the entry count in bytes 2 and 3, then entries of a
// fixed-size name and a 4-byte offset, then the text. Clearing first means a failed load leaves no
// old entries behind.
bool KRUIStringTable::Load(const uint8_t* bytes, size_t size) {
    m_entries.clear();
    m_text.clear();
    if (bytes == nullptr || size < 4) {
        return false;
    }
    const auto count = static_cast<int16_t>(ReadU16(bytes + 2));
    // A negative count, or entries that run past the end, would put the text area beyond the
    // file: such a table stays empty.
    if (count < 0 || 4 + static_cast<size_t>(count) * kEntryBytes > size) {
        return false;
    }
    m_entries.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + 4 + static_cast<size_t>(i) * kEntryBytes;
        const char* name = reinterpret_cast<const char*>(entry);
        // A name that fills its whole field has no terminator, so the length is bounded by the
        // field.
        const size_t length = strnlen(name, kNameBytes);
        StringToken token;
        token.AssignSpan(name, static_cast<uint32_t>(length));
        const uint32_t offset = ReadU32(entry + kNameBytes);
        // Inserting at the lower bound keeps the entries sorted while they are read, as the binary
        // search in Lookup requires.
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), token, TokenLess);
        if (it != m_entries.end() && it->first == token) {
            it->second = offset; // the later of two equal names wins
        } else {
            m_entries.insert(it, {token, offset});
        }
    }
    const size_t textStart = 4 + static_cast<size_t>(count) * kEntryBytes;
    // An odd last byte is dropped: 7 bytes of text give 3 units.
    const size_t units = (size - textStart) / 2;
    m_text.resize(units);
    for (size_t i = 0; i < units; ++i) {
        // The text is copied, so the caller may free the bytes after loading; MakeTable's buffer
        // ends with its call.
        m_text[i] = static_cast<char16_t>(ReadU16(bytes + textStart + i * 2));
    }
    return true;
}

// The offset counts 16-bit units from the start of the text and points at a length, with the
// characters after it. A length of 3 at offset 5 gives units 6 to 8. On failure out is left
// untouched.
bool KRUIStringTable::Lookup(const StringToken& name, std::u16string& out) const {
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), name, TokenLess);
    if (it == m_entries.end() || it->first != name) {
        return false;
    }
    const size_t offset = it->second;
    if (offset >= m_text.size()) {
        return false;
    }
    const size_t length = static_cast<uint16_t>(m_text[offset]);
    // The offset is already known to be below the size, so the subtraction cannot wrap. With 20
    // units and offset 10, at most 9 characters can follow.
    if (length > m_text.size() - offset - 1) {
        return false;
    }
    out.assign(m_text.data() + offset + 1, length);
    return true;
}

std::vector<std::u16string> ReadTextFileList(const IKRPropertyContainer& map) {
    std::vector<std::u16string> names;
    KRIntrusivePointer<KRPropertyVector> list =
        gui_props::GetVector(map, "GUILocalizedTextFileList");
    if (list == nullptr) {
        return names;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        std::u16string name;
        // Entries that cannot be read as wide text are left out.
        if (gui_props::WideOf(list->HolderAt(i), name)) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

// The language is kept as a pointer and read whenever a table is built, so it must outlive the
// localizer. Tables already loaded keep their old texts until a reload message arrives.
KRUITextLocalizer::KRUITextLocalizer(KRMessageManager* manager, IGuiResources* resources,
                                     const StringToken* language,
                                     const IKRPropertyContainer* config)
    : KRUListener(manager), m_resources(resources), m_language(language) {
    if (config != nullptr) {
        gui_props::GetWide(*config, "GUILocalizedTextDirectory", m_folder);
    }
    if (manager != nullptr) {
        manager->Subscribe(MsgType::CacheLocalizedStringsFromFile, this);
        manager->Subscribe(MsgType::ReloadLocalizedStrings, this);
    }
}

KRUITextLocalizer::~KRUITextLocalizer() {
    if (KRMessageManager* manager = GetManager()) {
        manager->Unsubscribe(MsgType::CacheLocalizedStringsFromFile, this);
        manager->Unsubscribe(MsgType::ReloadLocalizedStrings, this);
    }
}

void KRUITextLocalizer::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::ReloadLocalizedStrings) {
        // File names and table order stay as they are. A file that cannot be read now leaves an
        // empty table in place of its old one.
        for (Entry& entry : m_tables) {
            entry.table = MakeTable(entry.fileName);
        }
        return;
    }
    // The payload names a property map resource, and that map in turn lists the text files. The
    // message kind is tested before the cast below relies on it.
    if (message->GetTypeId() == MsgType::CacheLocalizedStringsFromFile &&
        message->IsPropertyMapMessage() && m_resources != nullptr) {
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        std::u16string name;
        if (payload == nullptr || !gui_props::GetWide(*payload, "GUILocalizedTextResource", name)) {
            return;
        }
        if (KRIntrusivePointer<IKRPropertyContainer> list = m_resources->RequestPropertyMap(name)) {
            AddTablesOf(*list);
        }
    }
}

std::unique_ptr<KRUIStringTable>
KRUITextLocalizer::MakeTable(const std::u16string& fileName) const {
    // The result is a table even when nothing could be read; an empty one simply finds no names.
    auto table = std::make_unique<KRUIStringTable>();
    if (m_resources == nullptr) {
        return table;
    }
    // The language follows the folder directly, so the folder must bring its own separator:
    // "Text/", "xx" and "a" give "Text/xx/a".
    std::u16string path = m_folder;
    if (m_language != nullptr) {
        path += gui_props::Widen(m_language->CStr());
    }
    path += u'/';
    path += fileName;
    std::vector<uint8_t> bytes;
    if (m_resources->RequestRaw(path, bytes)) {
        table->Load(bytes.data(), bytes.size());
    }
    return table;
}

void KRUITextLocalizer::AddTable(const std::u16string& fileName) {
    // Adding a name twice makes two entries and RemoveTable takes one away, so adds and removes
    // balance.
    m_tables.push_back(Entry{fileName, MakeTable(fileName)});
}

void KRUITextLocalizer::RemoveTable(const std::u16string& fileName) {
    for (size_t i = 0; i < m_tables.size(); ++i) {
        if (m_tables[i].fileName == fileName) {
            // The last table moves into the gap, so removing the first of A, B, C leaves C, B, and
            // C is then searched before B. The test avoids moving an entry onto itself.
            if (i + 1 != m_tables.size()) {
                m_tables[i] = std::move(m_tables.back());
            }
            m_tables.pop_back();
            return;
        }
    }
}

bool KRUITextLocalizer::Lookup(const StringToken& name, std::u16string& out) const {
    out.clear();
    // The first table that holds the name wins, so list order decides between duplicates.
    for (const Entry& entry : m_tables) {
        if (entry.table != nullptr && entry.table->Lookup(name, out)) {
            return true;
        }
    }
    out.clear();
    return false;
}

void KRUITextLocalizer::AddTablesOf(const IKRPropertyContainer& list) {
    for (const std::u16string& name : ReadTextFileList(list)) {
        AddTable(name);
    }
}

void KRUITextLocalizer::RemoveTablesOf(const IKRPropertyContainer& list) {
    for (const std::u16string& name : ReadTextFileList(list)) {
        RemoveTable(name);
    }
}

void KRUITextLocalizer::AddTextResource(KRURefCounted* resource) {
    // A null resource or one of another type fails the cast and is ignored.
    if (auto* list = dynamic_cast<IKRPropertyContainer*>(resource)) {
        AddTablesOf(*list);
    }
}

void KRUITextLocalizer::RemoveTextResource(KRURefCounted* resource) {
    if (auto* list = dynamic_cast<IKRPropertyContainer*>(resource)) {
        RemoveTablesOf(*list);
    }
}

// The result is true when the text held an opening brace, whether or not its reference was found.
// Building in a local string lets text and out be the same object.
bool KRUITextLocalizer::Translate(const std::u16string& text, std::u16string& out) const {
    bool hadBrace = false;
    std::u16string result;
    Budget budget;
    TranslateInto(text, result, 0, hadBrace, budget);
    // Reported once per localizer, since a text may be translated many times.
    if (budget.cut && !m_reportedCut) {
        m_reportedCut = true;
        ReportPropertyError("A text of the string tables expands past %zu characters or %u "
                            "references; the rest is cut",
                            kMaxLength, kMaxLookups);
    }
    out = std::move(result);
    return hadBrace;
}

// Expands "{n" references to a line break and "{id:name}" to the table text of that name; other
// references, unknown names and those past the depth limit vanish. With x standing for "1{n}2",
// "A{id:x}B" becomes A1, a line break, then 2B.
void KRUITextLocalizer::TranslateInto(const std::u16string& text, std::u16string& out,
                                      int32_t depth, bool& hadBrace, Budget& budget) const {
    const std::u16string_view all(text);
    std::string name;
    size_t position = 0;
    // Appends up to the length limit; false once the limit is reached.
    auto append = [&](std::u16string_view part) {
        // The inner minimum keeps the unsigned subtraction from wrapping. With room for 2, a part
        // of 5 adds 2 and marks the cut.
        const size_t room = kMaxLength - std::min(out.size(), kMaxLength);
        out.append(part.substr(0, room));
        if (part.size() > room) {
            budget.cut = true;
        }
        return !budget.cut;
    };
    // A cut inside a nested call also ends the loops above it. The position may equal the size,
    // where an empty rest is appended, but must not pass it, as substr would throw.
    while (position <= all.size() && !budget.cut) {
        const size_t open = all.find(u'{', position);
        if (open == std::u16string_view::npos) {
            append(all.substr(position));
            return;
        }
        hadBrace = true;
        if (!append(all.substr(position, open - position))) {
            return;
        }
        size_t close = all.find(u'}', open + 1);
        if (close == std::u16string_view::npos) {
            // An unclosed brace takes the rest of the text as its reference. The position then
            // becomes size + 1, which ends the loop.
            close = all.size();
        }
        const std::u16string_view reference = all.substr(open + 1, close - open - 1);
        if (!reference.empty() && reference[0] == u'n') {
            append(u"\n");
        } else if (reference.size() > 3 && reference.substr(0, 3) == u"id:" && depth < kMaxDepth) {
            // Depth alone does not bound the work: two references per text double the lookups at
            // each level. This count is shared by the whole expansion.
            if (budget.lookups >= kMaxLookups) {
                budget.cut = true;
                return;
            }
            ++budget.lookups;
            // Names are 8-bit; anything else names no entry of a table.
            name.clear();
            bool plain = true;
            for (const char16_t c : reference.substr(3)) {
                plain = plain && c < 0x80;
                name.push_back(static_cast<char>(c));
            }
            StringToken token;
            if (plain) {
                token.AssignSpan(name.data(), static_cast<uint32_t>(name.size()));
            } else {
                token = StringToken(gui_props::Narrow(std::u16string(reference.substr(3))).c_str());
            }
            std::u16string found;
            if (Lookup(token, found)) {
                bool inner = false;
                // The nested text is appended straight to out, so the length limit covers the
                // complete result. Its brace flag is dropped because hadBrace is already true
                // here.
                TranslateInto(found, out, depth + 1, inner, budget);
            }
        }
        position = close + 1;
    }
}
