#pragma once

class PropertyKeySchema;

// The compiled key lists of the schema, each registering its keys in list order. Build
// runs them in the order below.

// Content, cameras and build mode.
void RegisterContentPropertyKeys(PropertyKeySchema& schema);
// Values, sound and interface.
void RegisterSystemPropertyKeys(PropertyKeySchema& schema);
// Morphs, texture generation and lights.
void RegisterAppearancePropertyKeys(PropertyKeySchema& schema);
// Entities, rules and game state.
void RegisterPropertyKeys(PropertyKeySchema& schema);
