#pragma once

#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/IPropertyValueSaver.h"

class IMessageTypeNames;
class IOperatorPropertyCodecs;

// What the game's saver registration is given. The saver registry and its own map saver
// (which writes a "propertymap" value's entries as children of an element) are required;
// nothing is owned.
struct GameSaverServices {
    IPropertySaverRegistry* savers = nullptr;
    IPropertyValueSaver* mapSaver = nullptr;
    // For the core registration: message names and the rule engine's operator savers.
    const IMessageTypeNames* messageTypes = nullptr;
    IOperatorPropertyCodecs* operators = nullptr;
};

// Registers the core savers (through the core registration), then the game's own in their
// fixed order. Every enum type gets a saver: "SurfaceTypeEnum", "SoundSurfaceTypeEnum",
// "eSettingType" and "eAnimalVoiceTraitValues" too, after the others, so that no loaded
// property vanishes from a saved map.
class GameSaverRegistration {
public:
    explicit GameSaverRegistration(const GameSaverServices& services);
    ~GameSaverRegistration();

    GameSaverRegistration(const GameSaverRegistration&) = delete;
    GameSaverRegistration& operator=(const GameSaverRegistration&) = delete;

    // False when the services lacked the registry or the map saver (nothing was registered).
    bool IsRegistered() const { return m_registered; }

private:
    bool m_registered = false;
};

// 30003 "Interactable": one "propertymap" child named "response" per entry, in order.
class InteractableSaver final : public IPropertyValueSaver {
public:
    explicit InteractableSaver(IPropertyElementWriter& writer) : m_writer(writer) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

private:
    IPropertyElementWriter& m_writer;
};
