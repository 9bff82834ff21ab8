// The default material with a layer of dirt over its texture, blended by the "BlendAlphaMap"
// texture: the material of what gets dirty (the animals), so that only those pay for the layer.
#define DIRT_LAYER
#include "Default.fx"
