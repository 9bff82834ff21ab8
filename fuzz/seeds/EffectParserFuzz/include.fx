//inc:float4 Inc : INC = {1,2,3,4};
#include "a.fxh"
#include "missing.fxh"
