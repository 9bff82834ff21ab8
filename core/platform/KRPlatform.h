#pragma once

#include "core/memory/DebugTextSink.h"
#include "core/platform/PerfCounters.h"
#include "core/platform/PlatformClock.h"

#include <cstdint>
#include <vector>

class ForceFeedback;
class GameController;
class IInputStateReader;
class IWindowEventSink;
class PlatformHandle;

namespace amv::os {
struct InstanceLock;
}

// Message box button sets, icons and answers.
constexpr int32_t kMessageBoxOk = 1;
constexpr int32_t kMessageBoxOkCancel = 2;
constexpr int32_t kMessageBoxYesNo = 3;
constexpr int32_t kMessageBoxIconQuestion = 0;
constexpr int32_t kMessageBoxIconError = 1;
constexpr int32_t kMessageBoxIconWarning = 2;
constexpr int32_t kMessageBoxIconExclamation = 3;
constexpr int32_t kMessageBoxResultNone = 0;
constexpr int32_t kMessageBoxResultOk = 1;
constexpr int32_t kMessageBoxResultCancel = 2;
constexpr int32_t kMessageBoxResultYes = 3;
constexpr int32_t kMessageBoxResultNo = 4;

// The game's one way to the operating system. Program entry makes it and publishes it with
// SetPlatform; everything else reaches it through GetPlatform. Main thread only.
class KRPlatform : public IDebugStringOutput {
public:
    KRPlatform();
    KRPlatform(const KRPlatform&) = delete;
    KRPlatform& operator=(const KRPlatform&) = delete;
    // Posts the quit message, so a pump that runs after the platform object is gone ends.
    ~KRPlatform() override;

    virtual void Quit();
    // Dispatches every waiting event to the window procedure. False as soon as the quit
    // message is taken (the main loop ends), true when the queue is empty.
    virtual bool PumpMessages();
    // True only when this process has just taken the lock of that name; another holder and
    // every failure answer false.
    virtual bool AcquireSingleInstance(const char* name);
    virtual void ReleaseSingleInstance();
    // buttons: kMessageBoxOk, OkCancel or YesNo; icon: 0 to 3. Answers the kMessageBoxResult
    // of the pressed button; 1 without a box while boxes are disabled; 0 for a null text, an
    // unknown kind or a box that cannot be shown.
    virtual int32_t MessageBox(const char16_t* caption, const char16_t* text, int32_t buttons,
                               int32_t icon);
    virtual void SetMessageBoxesEnabled(bool enabled);
    // The parent of message boxes; null for none.
    virtual void SetOwnerWindow(const PlatformHandle* window);
    // The character the key gives with the keyboard as it is now; false for codes from 256
    // up and for keys that give none. The layout is fixed (US), so the virtual key decides
    // and the scan code is not needed.
    virtual bool KeyToChar(char& out, const uint32_t& keyCode, uint32_t scanCode);
    virtual uint64_t GetMilliseconds() const;

    virtual bool AddPerfCounter(const char* name, const char* help, int32_t** valueSlot,
                                int32_t scale);
    virtual bool InstallPerfCounters(const char* applicationName, const char* libraryFolder);
    virtual bool UninstallPerfCounters(const char* applicationName);
    virtual uint32_t GetProcessPrivateBytes(const char* processName);
    virtual uint32_t GetProcessVirtualBytesPeak(const char* processName);

    virtual void SetDebugStringsAllowed(bool allowed);
    // Reports passed here go to stderr while the configuration allows debug strings, and
    // nowhere otherwise, as in the shipped game.
    void DebugString(const char* text) override;

    virtual uint32_t Utf8ToUtf16Length(const char* text);
    virtual uint32_t Utf8ToUtf16(const char* text, uint32_t capacity, char16_t* out);
    virtual uint32_t Utf16ToUtf8Length(const char16_t* text);
    virtual uint32_t Utf16ToUtf8(const char16_t* text, uint32_t capacity, char* out);
    // Answers 1; nothing else.
    virtual int32_t Reserved21();

    // Each answer lives in a buffer that the next call of the same operation overwrites.
    virtual const char* GetUserName();
    virtual const char* GetComputerName();
    virtual const char* GetOSVersionText();
    virtual void Reserved25();

    // Keeps the controller for the first reader and the first sink (a controller that does
    // nothing without a window); a controller kept from before is deleted first.
    virtual void CreateGameController(const PlatformHandle* window,
                                      const std::vector<IInputStateReader*>& readers,
                                      const std::vector<IWindowEventSink*>& sinks);
    virtual void DeleteGameController();
    virtual void Reserved28(uint32_t value);
    // Once per frame, from the main loop.
    virtual void PollGameController();

    // All 0 when the system cannot tell the time.
    virtual void GetLocalTime(uint16_t& month, uint16_t& day, uint16_t& year, uint16_t& hour,
                              uint16_t& minute, uint16_t& second, uint16_t& dayOfWeek);
    // The local time in the packed FAT format; both 0 when it cannot be packed.
    virtual void GetDosDateTime(uint16_t& date, uint16_t& time);
    // A new rumble device (the caller owns it) for the input layer's device; null when
    // memory runs out.
    virtual ForceFeedback* CreateForceFeedback(IWindowEventSink* device);
    // 1024 by 768.
    virtual void GetDefaultScreenSize(int32_t& width, int32_t& height);
    virtual void Reserved34(uint32_t first, uint32_t second);
    // Called by the renderer around its work of a frame; both answer true.
    virtual bool BeginFrameWork();
    virtual bool EndFrameWork();
    // Asked by the renderer; answers false.
    virtual bool Reserved37();
    // Called on every pass of the resource system's waiting loops; nothing to do here.
    virtual void OnWaitingLoopPass(uint32_t pass);
    // While set, the game does not pause when it loses the focus.
    virtual void SetAppFocusDisabled(bool disabled);
    virtual bool IsAppFocusDisabled() const;
    virtual void Reserved41(uint32_t value);

    bool AreMessageBoxesEnabled() const { return m_messageBoxesEnabled; }
    bool AreDebugStringsAllowed() const { return m_debugStringsAllowed; }
    uintptr_t GetOwnerWindow() const { return m_ownerWindow; }
    GameController* GetGameController() const { return m_controller; }
    const PerfCounterTable& GetPerfCounterTable() const { return m_perfCounters; }

private:
    PlatformClock m_clock;
    PerfCounterTable m_perfCounters;
    GameController* m_controller = nullptr;
    uintptr_t m_ownerWindow = 0;
    amv::os::InstanceLock* m_instanceLock = nullptr;
    bool m_messageBoxesEnabled = true;
    bool m_debugStringsAllowed = false;
    bool m_appFocusDisabled = false;
};

// The platform object program entry published; null before and after.
KRPlatform* GetPlatform();
void SetPlatform(KRPlatform* platform);
