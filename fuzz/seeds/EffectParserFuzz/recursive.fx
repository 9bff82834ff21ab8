//inc:#include "self.fxh"
#include "self.fxh"
float X;
