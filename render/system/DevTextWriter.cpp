/*
 * Prints lines of developer text through the device's text object and keeps that object in step
 * with device loss and reset. Init makes the font; then each frame runs Begin, any number of Print
 * calls, and End. Begin puts the line position back to the top and opens the gate that Print
 * checks, and End closes it. The message class at the end carries a pointer to the writer's line
 * interface to whoever receives it.
 */
#include "render/system/DevTextWriter.h"

#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/IRALShapeDraw.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"

DevTextWriter::DevTextWriter(KRMessageManager* manager, IRALDevice* device)
    : KRUListener(manager), m_device(device),
      m_text(device != nullptr ? device->CreateDevText() : nullptr) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::DeviceLostOrReset, this);
    }
}

// The font goes before the text object that holds it, and unsubscribing keeps the manager from
// calling a destroyed listener.
DevTextWriter::~DevTextWriter() {
    ReleaseDeviceResources();
    delete m_text;
    if (GetManager() != nullptr) {
        GetManager()->Unsubscribe(MsgType::DeviceLostOrReset, this);
    }
}

bool DevTextWriter::Init(const char* fontName, int32_t size, uint32_t flags) {
    if (m_text == nullptr) {
        return false;
    }
    // Drops the earlier font first, so Init can be called again with another name or size.
    m_text->Destroy();
    return m_text->Create(fontName, size, flags);
}

bool DevTextWriter::Begin() {
    m_y = kTop;
    if (m_device != nullptr) {
        m_device->ResetStates();
    }
    // If the text cannot begin, m_active stays false and the Print calls that follow do nothing.
    m_active = m_text != nullptr && m_text->BeginText();
    return m_active;
}

bool DevTextWriter::End() {
    m_active = false;
    const bool ended = m_text != nullptr && m_text->EndText();
    if (m_device != nullptr) {
        m_device->ResetStates();
    }
    return ended;
}

void DevTextWriter::Print(const char* text) {
    if (!m_active || text == nullptr || !IsReady()) {
        return;
    }
    m_text->DrawText(text, RALColor{1.0f, 0.0f, 0.0f, 1.0f}, kX, m_y);
    // Moves on only after a drawn line, so skipped calls leave no gap: the first line is at y 20,
    // the second at 40.
    m_y += kLineStep;
}

void DevTextWriter::PrintSeparator() {
    Print("**************************");
}

void DevTextWriter::ReleaseDeviceResources() {
    if (m_text != nullptr) {
        m_text->Destroy();
    }
}

bool DevTextWriter::IsReady() const {
    return m_text != nullptr && m_text->IsReady();
}

void DevTextWriter::OnMessage(KRMessage* message) {
    // Only the device's own notice says which of the two happened.
    const auto* change = dynamic_cast<const RALDeviceLostOrResetMessage*>(message);
    if (change == nullptr || change->GetTypeId() != MsgType::DeviceLostOrReset ||
        m_text == nullptr) {
        return;
    }
    if (change->reset) {
        m_text->OnResetDevice();
    } else {
        m_text->OnLostDevice();
    }
}

PrintDevTextMessage::PrintDevTextMessage(IDevTextLines* lines)
    : KRMessage(MsgType::PrintDevText), m_lines(lines) {}

// The clone shares the same lines pointer, which must stay valid until the last copy has been
// handled.
KRMessage* PrintDevTextMessage::Clone() const {
    return new PrintDevTextMessage(m_lines);
}
