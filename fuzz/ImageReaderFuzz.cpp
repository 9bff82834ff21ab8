// Probes and decodes the input as an image file, checks that the decode agrees with the probe,
// then makes the missing mips and a format change from it.
#include "platform/gpu/images/Image.h"
#include "platform/gpu/images/ImageReader.h"
#include "platform/gpu/images/TextureLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace amv::gpu;
    ImageInfo probed;
    const char* error = nullptr;
    const bool probeOk = ProbeImage(data, size, probed, &error);
    if (!probeOk && error == nullptr) {
        Fail("a failed probe gave no reason");
    }
    // The game's own limits: smaller ones hid what a header claiming 16384 x 16384 costs.
    const ImageLimits limits;
    Image image;
    if (!ReadImage(data, size, limits, image, &error)) {
        return 0;
    }
    if (!probeOk) {
        Fail("decoded what the probe refused");
    }
    const ImageInfo& info = image.Info();
    if (info.width != probed.width || info.height != probed.height ||
        info.format != probed.format || info.mipLevels != probed.mipLevels) {
        Fail("the decode disagrees with the probe");
    }
    TextureLoadOptions options;
    options.limits = limits;
    options.format = (size & 1) != 0 ? Format::Dxt5 : Format::A8R8G8B8;
    PrepareImage(image, options, &error);
    return 0;
}
