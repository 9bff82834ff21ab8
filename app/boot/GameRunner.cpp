#include "app/boot/GameRunner.h"

#include "app/boot/GameBootstrap.h"
#include "app/boot/ProgramEntry.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/platform/KRPlatform.h"
#include "core/strings/KRString.h"

namespace {

// The bootstrap's step log, one line per step, on the platform's debug output (which shows
// it only where the configuration allows debug strings).
class DebugLineSink final : public IMemoryReportSink {
public:
    explicit DebugLineSink(KRPlatform& platform) : m_platform(platform) {}
    void Write(const char* text) override { m_line.AppendChars(text); }
    void EndLine() override {
        m_line.AppendChar('\n');
        m_platform.DebugString(m_line.CStr());
        m_line = KRString("");
    }

private:
    KRPlatform& m_platform;
    KRString m_line{""};
};

} // namespace

int RunGame(const CommandLine& commandLine, const StartupConfig& config) {
    KRPlatform* platform = GetPlatform();
    if (platform == nullptr) {
        return kExitNoStartupConfig;
    }
    DebugLineSink log(*platform);
    GameBootstrap bootstrap(commandLine, config, &log);
    return bootstrap.Run();
}
