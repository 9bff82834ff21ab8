#pragma once

// What the rumble service drives the controllers' motors through. The game asks the back-end
// for its handler on two paths, hence two getters.
class RumbleHandler {
public:
    RumbleHandler() = default;
    RumbleHandler(const RumbleHandler&) = delete;
    RumbleHandler& operator=(const RumbleHandler&) = delete;
    virtual ~RumbleHandler() = default;

    virtual void Start() = 0;
    virtual void Stop() = 0;
};

class RumbleBackEnd {
public:
    RumbleBackEnd() = default;
    RumbleBackEnd(const RumbleBackEnd&) = delete;
    RumbleBackEnd& operator=(const RumbleBackEnd&) = delete;
    virtual ~RumbleBackEnd() = default;

    virtual RumbleHandler& GetControllerHandler() = 0;
    virtual RumbleHandler& GetEventHandler() = 0;
    // Once per frame.
    virtual void Update() = 0;
};

// The back-end of this platform: the pad stand-in has no motors, so nothing rumbles and both
// getters answer the same embedded handler.
class NullRumbleBackEnd final : public RumbleBackEnd {
public:
    RumbleHandler& GetControllerHandler() override { return m_handler; }
    RumbleHandler& GetEventHandler() override { return m_handler; }
    void Update() override {}

private:
    class NullHandler final : public RumbleHandler {
    public:
        void Start() override {}
        void Stop() override {}
    };

    NullHandler m_handler;
};
