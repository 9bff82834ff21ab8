#pragma once

#include "app/services/SettingServices.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IGuiResources;
class IKRPropertyContainer;

// One language's texts of one file: names to offsets into the text area.
class KRUIStringTable {
public:
    static constexpr uint32_t kEntryBytes = 24;
    static constexpr uint32_t kNameBytes = 20;

    // Reads the file's bytes; a table whose header and entries do not fit stays empty.
    bool Load(const uint8_t* bytes, size_t size);
    // False when the name is absent or its record does not lie inside the text area.
    bool Lookup(const StringToken& name, std::u16string& out) const;
    size_t GetEntryCount() const { return m_entries.size(); }

private:
    std::vector<std::pair<StringToken, uint32_t>> m_entries; // sorted by token
    std::vector<char16_t> m_text;
};

// Expands the "{id:NAME}" and line-break references of the movies' texts from the string
// tables of the current language.
class KRUITextLocalizer final : public KRUListener, public IGuiTextService {
public:
    // References nest at most this deep; a deeper one expands to nothing.
    static constexpr int32_t kMaxDepth = 8;
    // One translation looks up at most this many references and stops at the movies' text
    // limit; the rest of a longer expansion is cut (reported once).
    static constexpr uint32_t kMaxLookups = 256;
    static constexpr size_t kMaxLength = 4096;

    // The language token is read each time a table is made; none is owned.
    KRUITextLocalizer(KRMessageManager* manager, IGuiResources* resources,
                      const StringToken* language, const IKRPropertyContainer* config);
    ~KRUITextLocalizer() override;

    void OnMessage(KRMessage* message) override;

    // True when the text held a "{"; out receives the expansion.
    bool Translate(const std::u16string& text, std::u16string& out) const;
    void AddTable(const std::u16string& fileName);
    void RemoveTable(const std::u16string& fileName);
    // The first table that has the name supplies it; out is emptied first.
    bool Lookup(const StringToken& name, std::u16string& out) const;

    // The tables of a list resource's "GUILocalizedTextFileList".
    void AddTextResource(KRURefCounted* resource) override;
    void RemoveTextResource(KRURefCounted* resource) override;
    void AddTablesOf(const IKRPropertyContainer& list);
    void RemoveTablesOf(const IKRPropertyContainer& list);

    size_t GetTableCount() const { return m_tables.size(); }
    const std::u16string& GetFolder() const { return m_folder; }

private:
    struct Entry {
        std::u16string fileName;
        std::unique_ptr<KRUIStringTable> table;
    };
    std::unique_ptr<KRUIStringTable> MakeTable(const std::u16string& fileName) const;
    struct Budget {
        uint32_t lookups = 0;
        bool cut = false;
    };
    void TranslateInto(const std::u16string& text, std::u16string& out, int32_t depth,
                       bool& hadBrace, Budget& budget) const;

    IGuiResources* m_resources;
    const StringToken* m_language;
    std::u16string m_folder;
    std::vector<Entry> m_tables;
    mutable bool m_reportedCut = false;
};

// The strings of a "GUILocalizedTextFileList" in order.
std::vector<std::u16string> ReadTextFileList(const IKRPropertyContainer& map);
