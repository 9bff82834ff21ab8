#pragma once

#include "render/ral/d3d/RALTextureD3D.h"
