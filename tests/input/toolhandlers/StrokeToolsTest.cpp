// The stroke tools as the builders assemble them: the scanner's announcements and scan times.
#include "input/tools/StrokeTools.h"
#include "input/PlayerInputDevice.h"
#include "input/helpers/RandomIntervalTimer.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "tests/input/tools/ToolDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes to the same log as Announcements, which is what lets a test check the order between
// strokes and messages. Update stays silent so that frames add no lines.
class TrackerLog final : public StrokeTracker {
public:
    explicit TrackerLog(std::vector<std::string>* log) : m_log(log) {}
    void Begin() override { m_log->push_back("tracker begins"); }
    void End() override { m_log->push_back("tracker ends"); }
    void Update() override {}

private:
    std::vector<std::string>* m_log;
};

class Announcements final : public KRUListener {
public:
    // The base class gets the bus first, and the destructor fetches it back through GetManager to
    // undo both subscriptions. The bus must therefore outlive this object.
    Announcements(KRMessageManager* bus, std::vector<std::string>* log)
        : KRUListener(bus), m_log(log) {
        bus->Subscribe(MsgType::ScannerActivated, this);
        bus->Subscribe(MsgType::ScannerDeactivated, this);
    }
    ~Announcements() override {
        GetManager()->Unsubscribe(MsgType::ScannerActivated, this);
        GetManager()->Unsubscribe(MsgType::ScannerDeactivated, this);
    }
    void OnMessage(KRMessage* message) override {
        // Logs the registered name for the type id, so messages read as text beside the tracker's
        // lines.
        m_log->push_back(
            KRMessageTypeRegistry::Instance().FindNameById(message->GetTypeId()).CStr());
    }

private:
    std::vector<std::string>* m_log;
};

// The parts hold plain pointers to the fixture's own members, and the factory captures the fixture
// itself. Scanners made in a test body are locals, so they are gone before those members are
// destroyed.
class ScannerToolTest : public ::testing::Test {
protected:
    ScannerToolTest() {
        parts.device = &device;
        parts.clock = &clock;
        parts.messages = &bus;
        parts.rumble = &rumble;
        // Ignores its three arguments and makes a new tracker on each call, all sharing one log.
        trackers = [this](StrokeRecord&, IPlayerInputDevice*, IKRPropertyContainer*) {
            return std::make_unique<TrackerLog>(&log);
        };
    }

    KRMessageManager bus;
    PlayerInputDevice device;
    ToolClock clock;
    RecordingRumble rumble;
    NullScannerSymptoms symptoms;
    StrokeToolParts parts;
    StrokeTrackerFactory trackers;
    std::vector<std::string> log;
};

TEST_F(ScannerToolTest, TheScannerAnnouncesItselfInsideItsStroke) {
    ScannerToolHandler scanner(trackers, parts, nullptr, &symptoms, nullptr);
    // Must be listening before Activate, or the ScannerActivated message would be missed.
    Announcements heard(&bus, &log);
    scanner.Activate();
    scanner.Update();
    scanner.Deactivate();
    // The stroke encloses the messages: the tracker begins before the scanner is announced and
    // ends after it is withdrawn.
    EXPECT_EQ(log, (std::vector<std::string>{"tracker begins", "ScannerActivated",
                                             "ScannerDeactivated", "tracker ends"}));
    // The touch variables, the scanner and its rumble.
    EXPECT_EQ(scanner.GetOperatorCount(), 3);
}

TEST_F(ScannerToolTest, ScanTimesComeFromTheTuningMapOrDefaultToOneToEightSeconds) {
    KRPropertyMap empty;
    KRPropertyMap tuned;
    KRPropertyMap::SetFloat(tuned, StringToken("MinimumHealScanTime"), 2.0f);
    KRPropertyMap::SetFloat(tuned, StringToken("MaximumHealScanTime"), 3.0f);
    struct Case {
        const KRPropertyMap* tuning;
        float minimum;
        float maximum;
    };
    // A null map and a map without the keys give the same defaults, 1 and 8; the third row shows
    // both limits being replaced.
    const Case cases[] = {{nullptr, 1.0f, 8.0f}, {&empty, 1.0f, 8.0f}, {&tuned, 2.0f, 3.0f}};
    for (const Case& c : cases) {
        ScannerToolHandler scanner(trackers, parts, c.tuning, &symptoms, nullptr);
        EXPECT_EQ(scanner.GetMinimumScanTime(), c.minimum);
        EXPECT_EQ(scanner.GetMaximumScanTime(), c.maximum);
        // The period is checked against bounds, not an exact value, and it already lies within
        // them before the scanner is activated.
        EXPECT_GE(scanner.GetTimer().GetPeriod(), c.minimum);
        EXPECT_LE(scanner.GetTimer().GetPeriod(), c.maximum);
    }
}

} // namespace
