#pragma once

#include "platform/flash/FlashTypes.h"
#include "platform/flash/Renderer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The hooks a host installs on the loader and on its views.
namespace amv::flash {

class MovieView;
class MovieDef;

// One element of a movie document, as the host's document reader gives it.
struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;
    std::string text;

    const std::string* Find(const char* key) const {
        for (const auto& a : attributes) {
            if (a.first == key) {
                return &a.second;
            }
        }
        return nullptr;
    }
};

// Turns a file's bytes into elements; error says why not. Must stop at depth limit + 1.
class DocumentReader {
public:
    virtual ~DocumentReader() = default;
    virtual bool Read(const uint8_t* bytes, size_t size, uint32_t depthLimit, Element& root,
                      std::string& error) = 0;
};

// A file the host opened for the kit.
class File {
public:
    virtual ~File() = default;
    virtual const std::string& Path() const = 0;
    virtual bool IsValid() const = 0;
    virtual int64_t Length() const = 0;
    virtual int64_t Position() const = 0;
    // Bytes read, 0 at the end, -1 on error.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Origin 0 start, 1 current, 2 end; false for anything else or out of range.
    virtual bool Seek(int64_t offset, int origin) = 0;
};

// A file over bytes in memory.
class MemoryFile final : public File {
public:
    MemoryFile(std::string path, std::vector<uint8_t> bytes)
        : m_path(std::move(path)), m_bytes(std::move(bytes)) {}
    const std::string& Path() const override { return m_path; }
    bool IsValid() const override { return true; }
    int64_t Length() const override { return static_cast<int64_t>(m_bytes.size()); }
    int64_t Position() const override { return m_position; }
    int32_t Read(void* buffer, int32_t count) override;
    bool Seek(int64_t offset, int origin) override;

private:
    std::string m_path;
    std::vector<uint8_t> m_bytes;
    int64_t m_position = 0;
};

class FileOpener {
public:
    virtual ~FileOpener() = default;
    // Null when there is no such file.
    virtual std::unique_ptr<File> OpenFile(const char* address) = 0;
};

struct ImageCreateRequest {
    std::string address; // a file address from the movie
    uint32_t targetWidth = 0, targetHeight = 0;
};
class ImageCreator {
public:
    virtual ~ImageCreator() = default;
    // A new reference, or null.
    virtual ImageInfo* CreateImage(const ImageCreateRequest& request) = 0;
};

// Pictures the game makes at run time ("img:" addresses).
class ImageLoader {
public:
    virtual ~ImageLoader() = default;
    virtual ImageInfo* LoadImage(const char* address) = 0;
};

struct UrlLocation {
    std::string fileName;   // as the movie names it
    std::string parentPath; // the folder of the movie that names it, with its "/"
};
class UrlBuilder {
public:
    virtual ~UrlBuilder() = default;
    virtual std::string BuildUrl(const UrlLocation& location) = 0;
};

class Translator {
public:
    virtual ~Translator() = default;
    // False leaves the key shown as it is.
    virtual bool Translate(const std::u16string& key, std::u16string& out) = 0;
};

class Log {
public:
    virtual ~Log() = default;
    virtual void LogMessage(const char* line) = 0;
};

// Calls from a movie's script to its host.
class ExternalInterface {
public:
    virtual ~ExternalInterface() = default;
    virtual void Callback(MovieView& view, const char* method, const Value* args, uint32_t count,
                          Value& result) = 0;
};

struct UserEvent {
    enum class Kind : uint8_t { FocusIn, FocusOut };
    Kind kind = Kind::FocusIn;
};
class UserEventHandler {
public:
    virtual ~UserEventHandler() = default;
    virtual void HandleEvent(MovieView& view, const UserEvent& event) = 0;
};

// Font style codes as the host hands them over.
enum class FontStyle : uint8_t { Normal = 0, Italic = 1, Bold = 2, BoldItalic = 3, Other = 4 };

// Replaces the fonts the movies name by fonts of the system.
class FontMap : public RefCounted {
public:
    struct Entry {
        std::string fontName;
        FontStyle style = FontStyle::Normal;
        float scale = 1.0f;
    };
    void MapFont(const std::string& movieFont, const std::string& fontName, FontStyle style,
                 float scale = 1.0f) {
        m_map[movieFont] = Entry{fontName, style, scale};
    }
    const Entry* Find(const std::string& movieFont) const {
        const auto it = m_map.find(movieFont);
        return it == m_map.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, Entry> m_map;
};

// Faces that glyph movies declare, shared by every movie of a loader.
class FontLibrary : public RefCounted {
public:
    // Takes every font the movie declares; the later of two equal names wins.
    void AddFontsFrom(const MovieDef& movie);
    const std::string* FindPattern(const std::string& name) const {
        const auto it = m_patterns.find(name);
        return it == m_patterns.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, std::string> m_patterns;
};

} // namespace amv::flash
