/*
 * Gives the save tests surroundings that they can inspect and make fail: a file writer in memory,
 * a path resolver with chosen answers, a reader of real files, and helpers that turn XML nodes
 * into strings. A test sets the public switches first, runs the saver, and then reads the recorded
 * calls and contents. The memory writer hands out a StringStream at the beginning of a write and
 * takes it back at the end, when its text either becomes the file or is thrown away.
 */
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
        // The sizes are unsigned, so they are compared before subtracting to avoid wrapping round.
        // With a limit of 20 and 18 bytes held, a write of 5 takes 2 and returns 2, which is how
        // the caller learns of the full disk.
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

// Files in memory, keyed by path; records every call.
class MemoryFileWriter final : public IPropertyFileWriter {
public:
    IKRStream* BeginReplacing(const KRUnicodeString& path) override {
        calls.push_back("begin " + Utf8(path));
        // The call is recorded before this check, so a refused open still shows as a "begin"
        // without a "finish".
        if (failOpen) {
            return nullptr;
        }
        // The writer keeps ownership. The caller only writes to the stream and must hand it back
        // to FinishReplacing, which deletes it.
        auto* stream = new StringStream(writeLimit);
        m_open.emplace_back(stream, Utf8(path));
        return stream;
    }
    bool FinishReplacing(IKRStream* stream, bool keep) override {
        for (auto it = m_open.begin(); it != m_open.end(); ++it) {
            if (it->first == stream) {
                calls.push_back("finish " + it->second + (keep ? " keep" : " drop"));
                const bool replaced = keep && !failReplace;
                // The writer changes files nowhere else, so old content stays in place through a
                // dropped write or a failed replacement.
                if (replaced) {
                    files[it->second] = it->first->text;
                }
                // The text has been copied by now if it is to be kept; the stream goes either way.
                delete it->first;
                m_open.erase(it);
                // Leaves the loop at once, because the erase has made the iterator invalid.
                return replaced;
            }
        }
        // A stream that is not open here changes nothing and is not recorded.
        return false;
    }

    std::map<std::string, std::string> files;
    std::vector<std::string> calls;
    bool failOpen = false;
    bool failReplace = false;
    size_t writeLimit = static_cast<size_t>(-1);

private:
    std::vector<std::pair<StringStream*, std::string>> m_open;
};

// Resolves a name to "<folder>/<name>", or to a fixed answer when one is set.
class FolderPathResolver final : public IWritablePathResolver {
public:
    explicit FolderPathResolver(std::string folder) : m_folder(std::move(folder)) {}

    bool ResolveWritablePath(const UnicodeStringToken& name, KRUnicodeString& path) override {
        // Recorded before a refusal, so a test can tell a name that was asked and refused from one
        // never asked.
        asked.push_back(Utf8(name));
        if (refuse) {
            return false;
        }
        // An empty fixedAnswer means none is set, so an empty path cannot be given as the answer.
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
        // Binary mode keeps the line ends and the byte order mark as they are on disk.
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
            // An element without a name attribute adds an empty string, so positions still match
            // the child elements.
            names.emplace_back(element->Attribute(StringToken("name"), ""));
        }
    }
    return names;
}

inline std::string PrintNode(const KRUXMLNode& node) {
    KRString text;
    node.Print(text, 0);
    // CStr() can be null, and a std::string must not be built from a null pointer.
    return text.CStr() != nullptr ? text.CStr() : "";
}
