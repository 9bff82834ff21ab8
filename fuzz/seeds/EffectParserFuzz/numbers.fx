int Huge = 1e30;
int Unsigned = 4294967295;
float Big = 3e9;
technique T {
    pass {
        AlphaRef = 1e30;
        StencilMask = -1;
        StencilWriteMask = 0xFFFFFFFF;
        StencilRef = -1e12;
        ColorWriteEnable = 1e30 | RED;
    }
}
