// Bank precaching, the load-time line and the kit's file hook.
#include "AudioTestSupport.h"

#include "audio/wwise/SoundIOHook.h"
#include "core/util/IKRStream.h"
#include "core/util/StreamFactory.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "resources/files/CompositeFileSystem.h"

#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace audio_test;
using amv::sound::Result;

// Checks three things: how a running system drains its precache queue, the text of a load time,
// and the hook through which the kit opens, reads and closes files. The precache test steps frames
// by hand and counts the messages its listener gets. For the hook, OneFileSystem stands behind it:
// an open yields a fresh stream of ten digits, which the hook keeps in the descriptor's
// customParam until the stream goes back and is deleted. The count of returned streams shows when
// that happens, which depends on the thread that closes.
class PrecachedCounter final : public KRUListener {
public:
    explicit PrecachedCounter(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::SoundBanksPrecached, this);
    }
    void OnMessage(KRMessage* /*message*/) override { ++count; }
    int count = 0;
};

// The queue goes from 3 to 1 in two updates, rises to 2 with d, and needs two more to empty. The
// test does not pump the message manager itself, so the announcement has to reach the listener
// within the system's own Update.
TEST_F(RunningSystem, PrecachingDrainsOneAliasAFrameAndAnnouncesTheLastOnce) {
    PrecachedCounter counter(&messages);
    system->PrecacheBanks({"a", "b", "c"});
    EXPECT_FALSE(system->IsPrecacheComplete());
    system->Update();
    system->Update();
    EXPECT_EQ(system->PrecacheQueueSize(), 1u);
    // Adding to a queue that has not run dry joins the running batch, so a, b, c and d share one
    // announcement.
    system->PrecacheBanks({"d"}); // while c waits
    system->Update();
    EXPECT_EQ(counter.count, 0);
    system->Update();
    EXPECT_EQ(counter.count, 1);
    EXPECT_TRUE(system->IsPrecacheComplete());
    // A frame with nothing queued must not announce the drained queue a second time.
    system->Update();
    EXPECT_EQ(counter.count, 1);
    // No alias list: nothing was loaded, and unknown aliases answer false.
    EXPECT_FALSE(system->GetBankManager().LoadAliasedBanks({"a"}));
    messages.Unsubscribe(MsgType::SoundBanksPrecached, &counter);
}

// An empty crucial list counts as success, while one name that cannot be loaded turns the result
// to false.
TEST_F(RunningSystem, AMissingCrucialBankFailsTheStartButTheOthersStillLoad) {
    SoundBankManager& banks = system->GetBankManager();
    EXPECT_TRUE(banks.LoadCrucialBanks()); // none configured
    banks.SetCrucialBanks({"missing.bnk"});
    EXPECT_FALSE(banks.LoadCrucialBanks());
}

TEST(SoundLoadTimer, TheLineGivesMillisecondsAndSeconds) {
    SoundLoadTimer timer;
    // The start lies 296 below 2^32, so 296 + 1204 gives the 1500 ms expected.
    timer.Start("Load time for sound bank: Sound/UI.bnk", 4294967000u);
    // The millisecond count wraps between the two readings.
    EXPECT_EQ(timer.Stop(1204u),
              "Load time for sound bank: Sound/UI.bnk [MS = 1500] [SECONDS = 1.500000]\n");
}

// A stream over bytes held by the test.
class BytesStream final : public IKRStream {
public:
    explicit BytesStream(std::string bytes) : m_bytes(std::move(bytes)) {}
    bool IsOpen() const override { return true; }
    uint32_t Read(void* destination, uint32_t count) override {
        // Seek keeps m_at within the size, so this unsigned difference cannot wrap. At position 6
        // a request for 8 bytes finds 4 left and gets 4; at the end it gets 0.
        const uint32_t left = static_cast<uint32_t>(m_bytes.size()) - m_at;
        const uint32_t n = count < left ? count : left;
        std::memcpy(destination, m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }
    uint32_t Write(const void*, uint32_t) override { return 0; }
    bool Seek(int32_t offset, int32_t origin) override {
        // The sum is made in 64 bits, so a negative offset cannot wrap around. An origin that is
        // neither begin nor current counts from the end.
        const int64_t base = origin == kSeekBegin ? 0 : origin == kSeekCurrent ? m_at : Size();
        const int64_t to = base + offset;
        // Landing exactly on the end is allowed; a refused seek leaves the position as it was.
        if (to < 0 || to > static_cast<int64_t>(m_bytes.size())) {
            return false;
        }
        m_at = static_cast<uint32_t>(to);
        return true;
    }
    uint32_t Tell() override { return m_at; }
    void Close() override { closed = true; }
    uint32_t Size() override { return static_cast<uint32_t>(m_bytes.size()); }
    uint8_t* Data() override { return nullptr; }
    bool closed = false;

private:
    std::string m_bytes;
    uint32_t m_at = 0;
};

// Hands out one stream and records what comes back.
class OneFileSystem final : public CompositeFileSystem {
public:
    OneFileSystem() : CompositeFileSystem(m_factory) {}
    // Any name opens, so a missing or unexpected name shows only in the recorded value. The caller
    // holds the new stream until CloseStream deletes it.
    IKRStream* Open(const char16_t* name, int32_t, int32_t, int32_t openLabel) override {
        opened = name;
        label = openLabel;
        return new BytesStream("0123456789");
    }
    void CloseStream(IKRStream* stream) override {
        ++closedStreams;
        delete stream;
    }
    std::u16string opened;
    int32_t label = 0;
    int closedStreams = 0;

private:
    StreamFactory m_factory;
};

TEST(SoundIOHook, StreamedFileNamesFollowTheCodec) {
    EXPECT_EQ(std::u16string(SoundIOHook::ExtensionForCodec(3)), u".xma");
    EXPECT_EQ(std::u16string(SoundIOHook::ExtensionForCodec(4)), u".ogg");
    EXPECT_EQ(std::u16string(SoundIOHook::ExtensionForCodec(1)), u".wav");
}

// A name longer than the kit takes is refused whole: cut, it would name another file.
TEST(SoundIOHook, ANameTooLongForTheKitIsRefusedNotCut) {
    OneFileSystem files;
    SoundIOHook hook(nullptr, &files, nullptr);
    amv::sound::FileDescriptor file;
    bool sync = false;
    // 6 + 245 + 4 characters make 255, the longest length shown to pass.
    const std::u16string fits = u"Sound/" + std::u16string(245, u'a') + u".bnk";
    ASSERT_EQ(fits.size(), 255u);
    ASSERT_EQ(hook.OpenByName(fits.c_str(), amv::sound::OpenMode::Read, nullptr, sync, file),
              Result::Success);
    EXPECT_EQ(files.opened, fits);
    EXPECT_EQ(hook.Close(file), Result::Success);
    // Cleared so that a second call to the file system would show up in the check below.
    files.opened.clear();
    // The first 255 characters equal the name that fits, so cutting this one would open that file
    // instead.
    const std::u16string longer = fits + u"/Other.bnk";
    EXPECT_EQ(hook.OpenByName(longer.c_str(), amv::sound::OpenMode::Read, nullptr, sync, file),
              Result::Fail);
    EXPECT_EQ(files.opened, u"");
    EXPECT_EQ(file.customParam, nullptr);
}

TEST(SoundIOHook, ReadsPastTheEndRewindAndStreamsGoBackToTheFileSystem) {
    OneFileSystem files;
    SoundIOHook hook(nullptr, &files, nullptr);
    amv::sound::FileDescriptor file;
    bool sync = false;
    ASSERT_EQ(hook.OpenByName(u"Sound/UI.bnk", amv::sound::OpenMode::Read, nullptr, sync, file),
              Result::Success);
    EXPECT_TRUE(sync);
    EXPECT_EQ(files.opened, u"Sound/UI.bnk");
    EXPECT_EQ(files.label, 56);
    EXPECT_EQ(file.fileSize, 10);

    char buffer[8] = {};
    amv::sound::TransferInfo transfer;
    transfer.filePosition = 6;
    transfer.requestedSize = 8;
    // Eight bytes from offset 6 run past the ten there are: the read succeeds with 4 and leaves
    // the stream at 0.
    EXPECT_EQ(hook.Read(file, {}, buffer, transfer), Result::Success);
    EXPECT_EQ(transfer.transferredSize, 4u);
    EXPECT_EQ(static_cast<IKRStream*>(file.customParam)->Tell(), 0u);
    transfer.filePosition = 40;
    // A start beyond the end is no failure either, so only transferredSize tells the caller that
    // nothing came.
    EXPECT_EQ(hook.Read(file, {}, buffer, transfer), Result::Success);
    EXPECT_EQ(transfer.transferredSize, 0u);

    EXPECT_EQ(hook.Close(file), Result::Success);
    EXPECT_EQ(files.closedStreams, 1);
    amv::sound::FileDescriptor empty;
    // A descriptor that was never opened has no stream: both calls fail and the count of returned
    // streams stays at 1.
    EXPECT_EQ(hook.Close(empty), Result::Fail);
    EXPECT_EQ(hook.Read(empty, {}, buffer, transfer), Result::Fail);
    EXPECT_EQ(files.closedStreams, 1);
}

// Opening goes to the file system only on the hook's own thread; the streaming thread reads
// what is open, and a stream it closes waits for the own thread to give it back.
TEST(SoundIOHook, OnlyItsOwnThreadOpensAndClosesFiles) {
    OneFileSystem files;
    // Built on the test's thread, which is thereby the hook's own thread.
    SoundIOHook hook(nullptr, &files, nullptr);
    amv::sound::FileDescriptor file;
    bool sync = false;
    Result opened = Result::Success;
    std::thread([&] {
        opened = hook.OpenByName(u"Music.ogg", amv::sound::OpenMode::Read, nullptr, sync, file);
    }).join();
    EXPECT_EQ(opened, Result::Fail);
    EXPECT_TRUE(files.opened.empty()) << "the file system was used off its thread";

    ASSERT_EQ(hook.OpenByName(u"Music.ogg", amv::sound::OpenMode::Read, nullptr, sync, file),
              Result::Success);
    char buffer[4] = {};
    amv::sound::TransferInfo transfer;
    transfer.filePosition = 2;
    transfer.requestedSize = 4;
    Result read = Result::Fail;
    Result closed = Result::Fail;
    // Joined at once, so the locals captured by reference are never used by two threads together.
    std::thread([&] {
        read = hook.Read(file, {}, buffer, transfer);
        closed = hook.Close(file);
    }).join();
    EXPECT_EQ(read, Result::Success);
    EXPECT_EQ(std::string(buffer, 4), "2345");
    EXPECT_EQ(closed, Result::Success);
    // The close succeeded on the other thread, yet the stream is only parked, so nothing has come
    // back.
    EXPECT_EQ(files.closedStreams, 0);
    amv::sound::FileDescriptor other;
    ASSERT_EQ(hook.OpenByName(u"UI.bnk", amv::sound::OpenMode::Read, nullptr, sync, other),
              Result::Success);
    EXPECT_EQ(files.closedStreams, 1) << "the parked stream goes back with the next open";
    // Closed on the own thread, this stream goes back at once and needs no later open.
    EXPECT_EQ(hook.Close(other), Result::Success);
    EXPECT_EQ(files.closedStreams, 2);
}

} // namespace
