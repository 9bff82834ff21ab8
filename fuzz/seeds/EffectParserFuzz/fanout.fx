#include "f1.fxh"
float4 Main() : COLOR { return X; }
//file:f1.fxh
#include "f2.fxh"
#include "f2.fxh"
//file:f2.fxh
#include "f3.fxh"
#include "f3.fxh"
//file:f3.fxh
#include "f4.fxh"
#include "f4.fxh"
//file:f4.fxh
#include "f5.fxh"
#include "f5.fxh"
//file:f5.fxh
#include "f6.fxh"
#include "f6.fxh"
//file:f6.fxh
#include "f7.fxh"
#include "f7.fxh"
//file:f7.fxh
#include "f8.fxh"
#include "f8.fxh"
//file:f8.fxh
#include "f9.fxh"
#include "f9.fxh"
//file:f9.fxh
#include "f10.fxh"
#include "f10.fxh"
//file:f10.fxh
#include "f11.fxh"
#include "f11.fxh"
//file:f11.fxh
#include "f12.fxh"
#include "f12.fxh"
//file:f12.fxh
#include "f13.fxh"
#include "f13.fxh"
//file:f13.fxh
#include "f14.fxh"
#include "f14.fxh"
//file:f14.fxh
#include "f15.fxh"
#include "f15.fxh"
//file:f15.fxh
#include "f16.fxh"
#include "f16.fxh"
//file:f16.fxh
#include "f17.fxh"
#include "f17.fxh"
//file:f17.fxh
#include "f18.fxh"
#include "f18.fxh"
//file:f18.fxh
#include "f19.fxh"
#include "f19.fxh"
//file:f19.fxh
#include "f20.fxh"
#include "f20.fxh"
//file:f20.fxh
#include "f21.fxh"
#include "f21.fxh"
//file:f21.fxh
#include "f22.fxh"
#include "f22.fxh"
//file:f22.fxh
#include "f23.fxh"
#include "f23.fxh"
//file:f23.fxh
#include "f24.fxh"
#include "f24.fxh"
//file:f24.fxh
#include "f25.fxh"
#include "f25.fxh"
//file:f25.fxh
#include "f26.fxh"
#include "f26.fxh"
//file:f26.fxh
#include "f27.fxh"
#include "f27.fxh"
//file:f27.fxh
#include "f28.fxh"
#include "f28.fxh"
//file:f28.fxh
#include "f29.fxh"
#include "f29.fxh"
//file:f29.fxh
#include "f30.fxh"
#include "f30.fxh"
//file:f30.fxh
#include "f31.fxh"
#include "f31.fxh"
//file:f31.fxh
float4 X;
