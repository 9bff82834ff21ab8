#pragma once

#include "ui/GuiTypes.h"

class IInputStateReader;

// Shift, Ctrl and Alt from the input layer's key states, the three locks from the keyboard.
class GuiKeyModifiers final : public IKeyModifierSource {
public:
    explicit GuiKeyModifiers(const IInputStateReader* keys) : m_keys(keys) {}
    uint8_t GetModifiers() override;

private:
    const IInputStateReader* m_keys;
};
