/*
 * Test doubles for the application loop that record what is done to them and do little else.
 * Doubles that take part in a frame append a line to a shared CallLog held by reference, so the
 * log has to outlive them and its order is the order of the calls. Others count calls or keep
 * their arguments for a test to read. The platform double holds the scripted time, and the pacer
 * double moves that time forward instead of waiting.
 */
#pragma once

#include "app/FramePacer.h"
#include "app/IInputConfiguration.h"
#include "app/IKRUpdatable.h"
#include "app/IRenderSystem.h"
#include "app/ISceneRenderStep.h"
#include "app/IStoryManager.h"
#include "app/UpdateDispatcher.h"
#include "core/platform/KRPlatform.h"
#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeModuleList.h"
#include "resources/IResourceDatabase.h"
#include "resources/IResourceSystem.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Everything the loop touches writes one line here, so a test reads the order of a frame.
using CallLog = std::vector<std::string>;

// A platform with a clock the test sets and a message pump that ends when a quit was posted.
class ScriptedPlatform : public KRPlatform {
public:
    uint64_t GetMilliseconds() const override { return now; }
    void Quit() override { quitPosted = true; }
    // One posted quit ends one pump: the flag is cleared as it is read, so the call after a false
    // returns true again unless another quit was posted.
    bool PumpMessages() override {
        ++pumps;
        const bool closed = quitPosted;
        quitPosted = false;
        return !closed;
    }
    void PollGameController() override { ++controllerPolls; }
    bool UninstallPerfCounters(const char* applicationName) override {
        uninstalledCounters = applicationName;
        return true;
    }

    // Appends, so the text of several calls can be compared as one string.
    void DebugString(const char* text) override { debugText += text; }

    uint64_t now = 1000;
    bool quitPosted = false;
    std::string debugText;
    int pumps = 0;
    int controllerPolls = 0;
    std::string uninstalledCounters;
};

// Waits and sleeps by moving the scripted clock.
class ScriptedPacer : public FramePacer {
public:
    explicit ScriptedPacer(ScriptedPlatform& platform)
        : FramePacer(platform, FramePacing::BusyWait), m_platform(platform) {}
    // Counts the call before looking at capOn, so tests can tell a call that did not wait from no
    // call at all. Time only moves forward: a frame begun at 1000 ends at 1000 plus the period,
    // while one that has already run longer keeps its later time.
    void WaitForFrameEnd(uint64_t frameStart, const bool& capOn) override {
        ++capWaits;
        if (capOn && m_platform.now < frameStart + kFramePeriodMilliseconds) {
            m_platform.now = frameStart + kFramePeriodMilliseconds;
        }
    }
    // The amount is recorded and also added to the scripted time, so code that reads the time
    // afterwards sees the sleep as spent.
    void Sleep(uint32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        m_platform.now += milliseconds;
    }

    int capWaits = 0;
    std::vector<uint32_t> sleeps;

private:
    ScriptedPlatform& m_platform;
};

class RecordingUpdatable : public IKRUpdatable {
public:
    RecordingUpdatable(CallLog& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void Update() override { m_log.push_back(m_name); }

private:
    CallLog& m_log;
    std::string m_name;
};

// Logs each step under its name as "[name]", then runs it.
class RecordingDispatcher : public UpdateDispatcher {
public:
    explicit RecordingDispatcher(CallLog& log) : m_log(log) {}
    void BeginFrame() override {
        m_log.push_back("begin");
        UpdateDispatcher::BeginFrame();
    }
    void EndFrame() override {
        m_log.push_back("end");
        UpdateDispatcher::EndFrame();
    }
    // The name is logged before the base class runs the object, so the bracketed line comes ahead
    // of the object's own. A null object still leaves its bracketed line, although the base class
    // records no timing for it.
    void RunStep(IKRUpdatable* object, const StringToken& name) override {
        m_log.push_back("[" + std::string(name.GetString().CStr()) + "]");
        UpdateDispatcher::RunStep(object, name);
    }

private:
    CallLog& m_log;
};

class RecordingSceneStep : public ISceneRenderStep {
public:
    explicit RecordingSceneStep(CallLog& log) : m_log(log) {}
    void Update() override { m_log.push_back("scene"); }
    // Kept as state and not logged, so a pause does not disturb a comparison of frame lines.
    void SetPaused(bool value) override { paused = value; }
    bool paused = false;

private:
    CallLog& m_log;
};

class RecordingInput : public IInputConfiguration {
public:
    explicit RecordingInput(CallLog& log) : m_log(log) {}
    void Update() override { m_log.push_back("input"); }
    void SetInputMode(int32_t player, int32_t mode) override { modes.emplace_back(player, mode); }
    std::vector<std::pair<int32_t, int32_t>> modes;

private:
    CallLog& m_log;
};

class RecordingRenderSystem : public IRenderSystem {
public:
    explicit RecordingRenderSystem(CallLog& log) : particles(log, "particles") {}
    void SetLoadingHint(bool loading) override { hints.push_back(loading); }
    // The manager is a member here, so the pointer is valid as long as this render system is, and
    // its updates go to the same log as the rest.
    IKRUpdatable* GetParticleManager() override { return &particles; }
    void ReleaseDefaultMaterial() override { ++materialReleases; }

    RecordingUpdatable particles;
    std::vector<bool> hints;
    int materialReleases = 0;
};

class RecordingStoryManager : public IStoryManager {
public:
    void RunStoryList(const StringToken& listKey) override {
        lists.emplace_back(listKey.GetString().CStr());
    }
    void DestroyAllStories() override { ++destroyed; }
    std::vector<std::string> lists;
    int destroyed = 0;
};

class RecordingResourceSystem : public IResourceSystem {
public:
    void Start() override { ++starts; }
    bool IsSimulationRunning() const override { return running; }
    void OnRunFinished() override { ++runFinished; }
    // Tests clear this to get the shorter frame of a stopped simulation.
    bool running = true;
    int starts = 0;
    int runFinished = 0;
};

class RecordingResourceDatabase : public IResourceDatabase {
public:
    void OnApplicationFinished() override { ++finished; }
    int finished = 0;
};

// Counts the messages of the types it is subscribed to.
class CountingListener : public KRUListener {
public:
    explicit CountingListener(KRMessageManager* manager) : KRUListener(manager) {}
    // Defined in GameApplicationTest.cpp, so a test program that uses this class has to link that
    // file too.
    void OnMessage(KRMessage* message) override;
    int Count(int32_t typeId) const;
    // Type ids in order of arrival, so a test can check the sequence as well as the count.
    std::vector<int32_t> received;
};

// The process's message names, registered for one test.
class RegisteredMessageTypes {
public:
    RegisteredMessageTypes() {
        m_modules.Build(nullptr, nullptr, nullptr);
        m_modules.RegisterAll(KRMessageTypeRegistry::Instance(), KRMessageFactory::Instance());
    }
    ~RegisteredMessageTypes() {
        KRMessageFactory::DestroyInstance();
        KRMessageTypeRegistry::DestroyInstance();
    }
    RegisteredMessageTypes(const RegisteredMessageTypes&) = delete;
    RegisteredMessageTypes& operator=(const RegisteredMessageTypes&) = delete;

private:
    MessageTypeModuleList m_modules;
};
