/*
 * Checks loading a document from a stream or through a registered file opener, and that written
 * documents can be read back. ParseStream and LoadFile answer only whether the bytes were read;
 * ParseSucceeded tells whether the XML was well formed, so tests check the two apart. For
 * LoadFile, the fixture registers a MemoryOpener that serves MemoryFile objects from a map. Each
 * file counts its own destruction in the opener, which shows whether the loader released it.
 */
#include "XmlTestSupport.h"

#include "core/platform/FileServiceCodes.h"
#include "core/platform/FileServiceRegistries.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileStream.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/XMLStreamWriter.h"

#include "DeviceTableDouble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

using xmltest::MemoryStream;
using xmltest::PrintToString;
using xmltest::TreeDifference;

namespace {

// A read-only file over a string. It adds one to the opener's counter when destroyed, so a file
// that is released twice or not at all gives a wrong count.
class MemoryFile final : public IFileStream {
public:
    MemoryFile(std::string bytes, int& closed) : m_bytes(std::move(bytes)), m_closed(closed) {}
    ~MemoryFile() override { ++m_closed; }
    bool IsOpen() const override { return true; }
    int32_t Read(void* buffer, uint32_t count, uint32_t& bytesRead) override {
        bytesRead = std::min<uint32_t>(count, static_cast<uint32_t>(m_bytes.size()) - m_pos);
        std::memcpy(buffer, m_bytes.data() + m_pos, bytesRead);
        m_pos += bytesRead;
        return kFileStatusSuccess;
    }
    int32_t Write(const void*, uint32_t, uint32_t& bytesWritten) override {
        bytesWritten = 0;
        return kFileStatusFailure;
    }
    int32_t Seek(int32_t distance, int32_t origin) override {
        // Worked out in 64 bits so that a negative distance from the end gives the right position:
        // size 34 with distance -4 is 30.
        const int64_t base = origin == kFileSeekBegin ? 0
                             : origin == kFileSeekEnd ? static_cast<int64_t>(m_bytes.size())
                                                      : m_pos;
        m_pos = static_cast<uint32_t>(base + distance);
        return kFileStatusSuccess;
    }
    int32_t Tell(uint32_t& position) override {
        position = m_pos;
        return kFileStatusSuccess;
    }

private:
    std::string m_bytes;
    uint32_t m_pos = 0;
    // Refers to a member of the opener, so the opener must live longer than the files it hands
    // out.
    int& m_closed;
};

// Serves files from memory and remembers how it was asked.
class MemoryOpener final : public IFileOpener {
public:
    int32_t Open(const char16_t* path, uint32_t mode, IFileStream*& out) override {
        lastMode = mode;
        out = nullptr;
        // The path must match a key exactly; letter case and slashes are not adjusted.
        const auto found = files.find(path);
        if (found == files.end()) {
            return kFileStatusFailure;
        }
        // The caller owns the new file and must delete it.
        out = new MemoryFile(found->second, closed);
        return kFileStatusSuccess;
    }
    int32_t OpenOverlapped(const char16_t*, uint32_t, IAsyncFileStream*& out) override {
        out = nullptr;
        return kFileStatusFailure;
    }
    int32_t CreateFolder(const char16_t*) override { return kFileStatusFailure; }

    std::map<std::u16string, std::string> files;
    uint32_t lastMode = 0;
    int closed = 0;
};

class XmlLoadFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_opener = new MemoryOpener;
        // The opener is registered under index 0, while the tests load with id 3. The device table
        // links the two with its entry {3, 0}, and id 4 has no entry.
        ASSERT_TRUE(RegisterFileOpener(0, &m_table, m_opener));
    }
    void TearDown() override {
        // Registrations outlast a single test, so the opener is taken out again while m_table
        // still exists.
        RegisterFileOpener(0, &m_table, nullptr);
        ClearFileOpeners();
    }

    DeviceTableDouble m_table{1, {{3, 0}}};
    MemoryOpener* m_opener = nullptr;
};

} // namespace

TEST(XmlDocument, ParseStreamReadsTheWholeStreamAndNamesTheDocument) {
    // The text starts with the three bytes of a UTF-8 byte order mark, which must not end up in
    // the tree.
    MemoryStream stream("\xEF\xBB\xBF<Config><Value v='1'/></Config>");
    stream.m_readChunk = 7; // a stream that hands out its bytes a little at a time
    KRUXMLDocument document;
    ASSERT_TRUE(document.ParseStream(u"Donn\u00E9es/Config.xml", stream));
    EXPECT_TRUE(document.ParseSucceeded());
    // The name is stored as UTF-8, where U+00E9 becomes C3 A9. The literal is split because the e
    // of "es" is a hex digit and would otherwise be read as part of the escape \xA9.
    EXPECT_STREQ(document.Value(), "Donn\xC3\xA9"
                                   "es/Config.xml");
    EXPECT_EQ(PrintToString(document), "<Config>\n\t<Value v=\"1\" />\n</Config>\n");
}

TEST(XmlDocument, ParseStreamReportsTheReadAndSeparatelyTheParse) {
    // Broken halfway: the read succeeded, the parse did not, and the tree holds what came
    // before the error.
    MemoryStream broken("<Config><Good/><Bad attr></Config>");
    KRUXMLDocument document;
    EXPECT_TRUE(document.ParseStream(u"broken.xml", broken));
    EXPECT_FALSE(document.ParseSucceeded());
    ASSERT_NE(document.FirstChild(), nullptr);
    EXPECT_STREQ(document.FirstChild()->FirstChild()->Value(), "Good");

    MemoryStream empty("");
    // A stream without bytes counts as a failed read. The document is still cleared and renamed,
    // so nothing of the broken tree above is left.
    EXPECT_FALSE(document.ParseStream(u"empty.xml", empty));
    EXPECT_FALSE(document.ParseSucceeded());
    EXPECT_EQ(document.FirstChild(), nullptr) << "cleared first";
    EXPECT_STREQ(document.Value(), "empty.xml");

    MemoryStream unseekable("<a/>");
    // ParseStream needs a stream that can seek, so one that cannot is refused although its XML is
    // fine.
    unseekable.m_seekable = false;
    EXPECT_FALSE(document.ParseStream(u"pipe", unseekable));
}

TEST(XmlDocument, WhatTheWriterWritesParsesBack) {
    KRUXMLDocument original;
    // The name holds an escaped ampersand, so the writer has to escape it again for the second
    // parse to succeed.
    ASSERT_TRUE(original.Parse("<Save><Zoo name='Ambervale &amp; friends' cash='1500'>"
                               "<Animal id='7' pos='1 2.500000 3'/></Zoo></Save>"));
    MemoryStream file;
    ASSERT_TRUE(XMLStreamWriter::Write(original, file));
    KRUXMLDocument reread;
    ASSERT_TRUE(reread.ParseStream(u"save.xml", file));
    EXPECT_TRUE(reread.ParseSucceeded());
    // ParseStream named the document "save.xml", but the original has no name. Clearing it leaves
    // only real differences to report.
    reread.SetValueToken(StringToken());
    EXPECT_EQ(TreeDifference(original, reread), "");
}

TEST_F(XmlLoadFile, OpensThroughTheRegisteredOpenerForReading) {
    m_opener->files[u"Data/Start.xml"] = "<Start><Window width='800'/></Start>";
    KRUXMLDocument document;
    ASSERT_TRUE(KRUXMLDocument::LoadFile(3, document, u"Data/Start.xml"));
    EXPECT_TRUE(document.ParseSucceeded());
    EXPECT_EQ(m_opener->lastMode, 9u);
    // LoadFile must destroy the file it opened exactly once, even when the load goes well.
    EXPECT_EQ(m_opener->closed, 1) << "the file is released";
    EXPECT_STREQ(document.Value(), "Data/Start.xml");
    const KRUXMLElement* window =
        document.FirstChild()->FirstChildElement(StringToken("Window"))->ToElement();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->IntAttribute(StringToken("width"), 0), 800);
}

TEST_F(XmlLoadFile, FailsForMissingFilesAndUnknownOpeners) {
    m_opener->files[u"empty.xml"] = "";
    m_opener->files[u"broken.xml"] = "<a><b></a>";
    KRUXMLDocument document;
    // Gives the document old content, so that the failed load has something to clear.
    ASSERT_TRUE(document.Parse("<old/>"));
    EXPECT_FALSE(KRUXMLDocument::LoadFile(3, document, u"missing.xml"));
    EXPECT_EQ(document.FirstChild(), nullptr) << "cleared before the open";
    EXPECT_STREQ(document.Value(), "missing.xml");
    EXPECT_FALSE(KRUXMLDocument::LoadFile(3, document, u"empty.xml"));
    // The missing file was never opened, so only the empty one has been closed by now.
    EXPECT_EQ(m_opener->closed, 1);
    EXPECT_FALSE(KRUXMLDocument::LoadFile(4, document, u"broken.xml")) << "no opener for id 4";
    // Broken XML still loads: only the read is reported by the result.
    EXPECT_TRUE(KRUXMLDocument::LoadFile(3, document, u"broken.xml"));
    EXPECT_FALSE(document.ParseSucceeded());
    // Only the broken file has been added to the count. The load with id 4 did not open anything,
    // although the opener has a file under that path.
    EXPECT_EQ(m_opener->closed, 2);
}
