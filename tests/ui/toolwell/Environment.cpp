#include "../GuiTypesEnvironment.h"
