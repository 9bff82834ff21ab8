#include "core/util/ConsoleExecutor.h"
#include "core/platform/ICopyDataHandler.h"
#include "core/platform/WALWindowWin32.h"
#include "core/util/ConsoleCommandLine.h"
#include "core/util/ConsoleRegistry.h"
#include "platform/os/CopyDataChannel.h"
#include "platform/os/Events.h"

#include "ConsoleClient.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Echoes its line, or a long text for "long".
class EchoCommand final : public ConsoleCommand {
public:
    void Execute(const ConsoleCommandLine& line, KRUnicodeString& reply) override {
        KRUnicodeString value;
        if (line.GetOption(u"n", value)) {
            reply = value;
            return;
        }
        reply = line.GetLine();
    }
};

class LongCommand final : public ConsoleCommand {
public:
    void Execute(const ConsoleCommandLine&, KRUnicodeString& reply) override {
        reply.AssignCString(std::u16string(2000, u'r').c_str());
    }
};

class ConsoleExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_registry.Register(u"echo", &m_echo, u"echo <text>"));
        ASSERT_TRUE(m_registry.Register(u"long", &m_long, u"a long answer"));
        ASSERT_TRUE(
            m_registry.Register(u"animal", &m_echo, u"an \U0001F418 and an \U0001F992 (giraffe)"));
    }

    std::u16string Handle(ConsoleExecutor& executor, const std::u16string& request, uint32_t length,
                          uint32_t capacity) {
        std::vector<char16_t> reply(capacity + 1, u'#');
        executor.Handle(request.data(), length, reply.data(), capacity);
        EXPECT_EQ(reply[capacity], u'#') << "wrote past the capacity";
        return std::u16string(reply.data());
    }

    ConsoleRegistry m_registry;
    EchoCommand m_echo;
    LongCommand m_long;
};

TEST_F(ConsoleExecutorTest, AnswersRequestsWithinTheirBounds) {
    ConsoleExecutor executor(&m_registry);
    struct Case {
        std::u16string request;
        uint32_t length;
        uint32_t capacity;
        std::u16string reply;
    };
    const std::vector<Case> cases = {
        {u"echo -n Name", 12, 512, u"Name"},
        {u"help echo", 9, 512, u"echo <text>"},
        {u"nosuch -x 1", 11, 512, u"No handler was found for nosuch"},
        // Only length units are read, and nothing after a NUL.
        {u"echo abcdef", 7, 512, u"echo ab"},
        {std::u16string(u"echo a\0b c", 10), 10, 512, u"echo a"},
        {u"echo", 0, 512, u"No handler was found for "},
        // Replies are cut to capacity - 1 units and terminated.
        {u"help", 4, 5, u"help"},
        {u"long", 4, 512, std::u16string(511, u'r')},
        {u"help", 4, 1, u""},
        // A cut never splits a surrogate pair: the character goes whole or not at all.
        {u"help animal", 11, 5, u"an "},
        {u"help animal", 11, 6, u"an \U0001F418"},
        {u"help animal", 11, 7, u"an \U0001F418 "},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.request.begin(), testCase.request.end()));
        EXPECT_EQ(Handle(executor, testCase.request, testCase.length, testCase.capacity),
                  testCase.reply);
    }
    // No room at all: nothing is written.
    char16_t untouched = u'#';
    executor.Handle(u"help", 4, &untouched, 0);
    EXPECT_EQ(untouched, u'#');
}

TEST_F(ConsoleExecutorTest, InstallsItselfAsTheCopyDataHandlerWhileItLives) {
    ICopyDataHandler* builtIn = GetCopyDataHandler();
    {
        ConsoleExecutor executor(&m_registry);
        EXPECT_EQ(GetCopyDataHandler(), &executor);
        {
            // A later executor takes over; the earlier one's going must not remove it.
            ConsoleExecutor later(&m_registry);
            EXPECT_EQ(GetCopyDataHandler(), &later);
        }
        EXPECT_EQ(GetCopyDataHandler(), builtIn);
    }
    EXPECT_EQ(GetCopyDataHandler(), builtIn);

    auto* first = new ConsoleExecutor(&m_registry);
    ConsoleExecutor second(&m_registry);
    delete first;
    EXPECT_EQ(GetCopyDataHandler(), &second);
}

TEST_F(ConsoleExecutorTest, AnswersToolsOverTheConsoleSocket) {
    // The channel's socket goes into a runtime folder of the test's own.
    const TempFolder runtime;
    const ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime.Path().c_str());
    ASSERT_TRUE(amv::os::OpenCopyDataChannel("ConsoleExecutorTest"));
    const std::string path = amv::os::GetCopyDataChannelPath();
    ConsoleExecutor executor(&m_registry);

    struct Case {
        std::vector<uint8_t> payload;
        uint32_t declared;
        std::u16string reply;
    };
    std::u16string oversize = u"echo ";
    oversize += std::u16string(1500, u'x');
    std::vector<uint8_t> odd = Utf16Bytes(u"help echo");
    odd.push_back('!');
    const std::vector<Case> cases = {
        {Utf16Bytes(u"help"), 8, u"help <commandname>"},
        {Utf16Bytes(u"echo -n Player One"), 36, u"Player"},
        {Utf16Bytes(u"nosuch -x 1"), 22, u"No handler was found for nosuch"},
        // 3010 bytes: the first 1024 are read (512 units); the echo is cut to 511.
        {Utf16Bytes(oversize), static_cast<uint32_t>(oversize.size() * 2),
         (u"echo " + std::u16string(1500, u'x')).substr(0, 511)},
        // A stray odd byte is not half a character.
        {odd, static_cast<uint32_t>(odd.size()), u"echo <text>"},
        {Utf16Bytes(u"long"), 8, std::u16string(511, u'r')},
    };
    for (const Case& testCase : cases) {
        std::u16string reply;
        std::thread tool(
            [&] { reply = SendConsoleRequest(path, testCase.payload, testCase.declared); });
        // The main loop's pump: the event stream polls the channel, the window procedure
        // answers through the installed handler.
        bool answered = false;
        for (int pass = 0; pass < 3000 && !answered; ++pass) {
            amv::os::Event event;
            while (amv::os::NextEvent(event)) {
                DispatchWindowEvent(event);
                answered = answered || event.type == amv::os::EventType::CopyData;
            }
            if (!answered) {
                usleep(1000);
            }
        }
        tool.join();
        EXPECT_TRUE(answered);
        EXPECT_EQ(reply, testCase.reply);
    }
    amv::os::CloseCopyDataChannel();
    amv::os::ClearEvents();
}

} // namespace
