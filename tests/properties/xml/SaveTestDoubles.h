#pragma once

#include "XmlLoadSupport.h"

#include "core/util/IKRStream.h"
#include "properties/xml/IPropertyFileWriter.h"
#include "properties/xml/IWritablePathResolver.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A stream that collects what is written into a string.
class StringStream final : public IKRStream {
public:
    // Writes beyond limit bytes are cut short, as on a full disk.
    explicit StringStream(size_t limit = static_cast<size_t>(-1)) : m_limit(limit) {}

    bool IsOpen() const override { return m_open; }
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* source, uint32_t count) override {
        const size_t room = m_limit > text.size() ? m_limit - text.size() : 0;
        const auto taken = static_cast<uint32_t>(count < room ? count : room);
        text.append(static_cast<const char*>(source), taken);
        return taken;
    }
    bool Seek(int32_t, int32_t) override { return false; }
    uint32_t Tell() override { return static_cast<uint32_t>(text.size()); }
    void Close() override { m_open = false; }
    uint32_t Size() override { return static_cast<uint32_t>(text.size()); }
    uint8_t* Data() override { return nullptr; }

    std::string text;

private:
    size_t m_limit;
    bool m_open = true;
};

// Files in memory, keyed by path; records every call so tests can see the temporary file.
class MemoryFileWriter final : public IPropertyFileWriter {
public:
    IKRStream* OpenForWriting(const KRUnicodeString& path) override {
        calls.push_back("open " + Utf8(path));
        if (failOpen) {
            return nullptr;
        }
        auto* stream = new StringStream(writeLimit);
        m_open.emplace_back(stream, Utf8(path));
        return stream;
    }
    bool Close(IKRStream* stream) override {
        for (auto it = m_open.begin(); it != m_open.end(); ++it) {
            if (it->first == stream) {
                calls.push_back("close " + it->second);
                files[it->second] = it->first->text;
                delete it->first;
                m_open.erase(it);
                return true;
            }
        }
        return false;
    }
    bool Replace(const KRUnicodeString& from, const KRUnicodeString& to) override {
        calls.push_back("replace " + Utf8(from) + " " + Utf8(to));
        auto it = files.find(Utf8(from));
        if (failReplace || it == files.end()) {
            return false;
        }
        files[Utf8(to)] = it->second;
        files.erase(Utf8(from));
        return true;
    }
    void Remove(const KRUnicodeString& path) override {
        calls.push_back("remove " + Utf8(path));
        files.erase(Utf8(path));
    }

    std::map<std::string, std::string> files;
    std::vector<std::string> calls;
    bool failOpen = false;
    bool failReplace = false;
    size_t writeLimit = static_cast<size_t>(-1);

private:
    std::vector<std::pair<StringStream*, std::string>> m_open;
};

// Writes real files with the C library, through a temporary file renamed into place.
class DiskFileWriter final : public IPropertyFileWriter {
public:
    class Stream final : public IKRStream {
    public:
        explicit Stream(std::FILE* file) : m_file(file) {}
        ~Stream() override { Close(); }
        bool IsOpen() const override { return m_file != nullptr; }
        uint32_t Read(void*, uint32_t) override { return 0; }
        uint32_t Write(const void* source, uint32_t count) override {
            return m_file != nullptr ? static_cast<uint32_t>(std::fwrite(source, 1, count, m_file))
                                     : 0;
        }
        bool Seek(int32_t, int32_t) override { return false; }
        uint32_t Tell() override { return 0; }
        void Close() override {
            if (m_file != nullptr) {
                m_closed = std::fclose(m_file) == 0;
                m_file = nullptr;
            }
        }
        uint32_t Size() override { return 0; }
        uint8_t* Data() override { return nullptr; }
        bool ClosedCleanly() const { return m_closed; }

    private:
        std::FILE* m_file;
        bool m_closed = false;
    };

    IKRStream* OpenForWriting(const KRUnicodeString& path) override {
        std::FILE* file = std::fopen(Utf8(path).c_str(), "wb");
        return file != nullptr ? new Stream(file) : nullptr;
    }
    bool Close(IKRStream* stream) override {
        auto* own = static_cast<Stream*>(stream);
        own->Close();
        const bool closed = own->ClosedCleanly();
        delete own;
        return closed;
    }
    bool Replace(const KRUnicodeString& from, const KRUnicodeString& to) override {
        return std::rename(Utf8(from).c_str(), Utf8(to).c_str()) == 0;
    }
    void Remove(const KRUnicodeString& path) override { std::remove(Utf8(path).c_str()); }
};

// Resolves a name to "<folder>/<name>", or to a fixed answer when one is set.
class FolderPathResolver final : public IWritablePathResolver {
public:
    explicit FolderPathResolver(std::string folder) : m_folder(std::move(folder)) {}

    bool ResolveWritablePath(const UnicodeStringToken& name, KRUnicodeString& path) override {
        asked.push_back(Utf8(name));
        if (refuse) {
            return false;
        }
        const std::string full = fixedAnswer.empty() ? m_folder + "/" + Utf8(name) : fixedAnswer;
        path.AssignNarrow(full.c_str());
        return true;
    }

    std::vector<std::string> asked;
    std::string fixedAnswer;
    bool refuse = false;

private:
    std::string m_folder;
};

// Answers "xml" requests from files of a folder on disk.
class FolderResources final : public IResourceRequester {
public:
    explicit FolderResources(std::string folder) : m_folder(std::move(folder)) {}

    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken& name, bool) override {
        std::ifstream in(m_folder + "/" + Utf8(name), std::ios::binary);
        if (!in) {
            return KRIntrusivePointer<IXMLResource>();
        }
        std::ostringstream text;
        text << in.rdbuf();
        return KRIntrusivePointer<IXMLResource>(new MemoryXMLResource(text.str().c_str()));
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken&,
                                                                int32_t) override {
        return KRIntrusivePointer<IKRPropertyContainer>();
    }

private:
    std::string m_folder;
};

// The names of the "Property" children of a node, in order.
inline std::vector<std::string> ChildNames(const KRUXMLNode& node) {
    std::vector<std::string> names;
    for (const KRUXMLNode* child = node.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        if (const KRUXMLElement* element = child->ToElement()) {
            names.emplace_back(element->Attribute(StringToken("name"), ""));
        }
    }
    return names;
}

inline std::string PrintNode(const KRUXMLNode& node) {
    KRString text;
    node.Print(text, 0);
    return text.CStr() != nullptr ? text.CStr() : "";
}
