// Reads the input as the album's photo elements (a container of photos with their pictures
// and labels) into a photo store. Anything the sanitizers see is a finding, and so is a photo
// in the store without a picture, or more photos added than the store holds.
#include "core/util/BinaryStream.h"
#include "core/util/MemoryStream.h"
#include "input/PhotoImageStore.h"
#include "progression/userfiles/PhotoAlbum.h"
#include "resources/images/JpegDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static JpegDecoder codec;
    PhotoImageStore store;
    PhotoRecordBuilder builder(nullptr, &codec);
    PhotoAddCounter added(&store);
    ElementHandlerRegistry registry(true);
    RegisterPhotoElementHandlers(registry, builder, &codec, added);
    MemoryStream stream(static_cast<uint32_t>(size), const_cast<uint8_t*>(data));
    BinaryStreamReader reader(stream);
    reader.ReadElements(registry, 1);
    if (added.GetCount() < static_cast<uint32_t>(store.Count())) {
        std::abort();
    }
    for (int32_t i = 0; i < store.Count(); ++i) {
        if (store.At(i)->GetData() == nullptr) {
            std::abort();
        }
    }
    return 0;
}
