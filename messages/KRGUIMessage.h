#pragma once

#include "messages/KRPropertyMapMessage.h"

#include <cstdint>

class KRPropertyMap;
class KRUnicodeString;
class StringToken;

// The message of "OpenGUI", "CloseGUI" and "SetGUIData": a property-map message whose payload
// names the movie it concerns under "GUIName". The rest of the payload is the movie's data.
class KRGUIMessage : public KRPropertyMapMessage {
public:
    // A new map from the pool holding "GUIName" = name.
    KRGUIMessage(int32_t typeId, const StringToken& name);
    // Shares the caller's map and writes "GUIName" into it; null behaves like the form above.
    KRGUIMessage(int32_t typeId, const StringToken& name, KRPropertyMap* payload);
    ~KRGUIMessage() override;

    // A deep copy of the payload, so the clone changes freely.
    KRMessage* Clone() const override;
    // The base reads type and payload; the attribute "GUIName" then replaces the name when
    // present.
    void ReadFromXML(const KRUXMLElement& element) override;
    void ReadFromPropertyMap(const KRPropertyMap& map) override;

    StringToken GetGUIName() const;
    void SetGUIName(const StringToken& name);
};

// Writes "{id:" + id + "}" into out, the reference the movies' translator expands; an unset or
// empty id leaves out as it was.
void FormatLocIdText(const StringToken& id, KRUnicodeString& out);
