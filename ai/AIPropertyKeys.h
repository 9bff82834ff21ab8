#pragma once

class PropertyKeySchema;

// The animal AI's 203 property keys with their value types. Installed with
// PropertyKeySchema::SetAIKeyRegistration, it runs after every other key list, so a key
// another list already registered keeps its type.
void RegisterAIPropertyKeys(PropertyKeySchema& schema);
