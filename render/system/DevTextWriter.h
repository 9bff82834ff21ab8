#pragma once

#include "messages/KRMessage.h"
#include "messages/KRUListener.h"

#include <cstdint>

class IRALDevText;
class IRALDevice;
class KRMessageManager;

// What the receivers of "PrintDevText" write their lines through.
class IDevTextLines {
public:
    virtual ~IDevTextLines() = default;
    virtual void Print(const char* text) = 0;
    virtual void PrintSeparator() = 0;
};

// Developer text over the scene: one red line per Print, 20 pixels apart, from the top left.
class DevTextWriter final : public KRUListener, public IDevTextLines {
public:
    static constexpr int32_t kX = 30;
    static constexpr int32_t kTop = 20;
    static constexpr int32_t kLineStep = 20;

    // Takes the device's text object and follows device loss and reset.
    DevTextWriter(KRMessageManager* manager, IRALDevice* device);
    ~DevTextWriter() override;

    // Makes the font again.
    bool Init(const char* fontName, int32_t size, uint32_t flags);
    bool Begin();
    bool End();
    void Print(const char* text) override;
    void PrintSeparator() override;
    // Before the device goes.
    void ReleaseDeviceResources();

    bool IsReady() const;
    bool IsActive() const { return m_active; }
    int32_t GetCurrentY() const { return m_y; }

    void OnMessage(KRMessage* message) override;

private:
    bool m_active = false;
    IRALDevice* m_device;
    IRALDevText* m_text;
    int32_t m_y = kTop;
};

// "PrintDevText": carries the writer's lines to everyone who wants to print.
class PrintDevTextMessage : public KRMessage {
public:
    explicit PrintDevTextMessage(IDevTextLines* lines);
    KRMessage* Clone() const override;
    IDevTextLines* GetLines() const { return m_lines; }

private:
    IDevTextLines* m_lines;
};
