/*
 * Maps the low 16 bits of a device result to constant text, so 0x00018001 and 0x8001 read alike;
 * unlisted codes share one message.
 */
#include "render/util/RenderHelpers.h"

const char* RALResultText(uint32_t result) {
    switch (result & 0xFFFFu) {
    case 0x0000:
        return "<OK> No error.";
    case 0x8000:
        return "<FAIL> Failed.";
    case 0x8001:
        return "<NO_DX> Couldn't create the IDirect3D9 object.";
    case 0x8002:
        return "<NO_DEVICE> Couldn't create the Direct3D device.";
    default:
        return "<?> !!!- Unknown result value -!!!";
    }
}
