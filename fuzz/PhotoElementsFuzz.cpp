// Reads the input as the album's photo elements (a container of photos with their pictures
// and labels) into a photo store; an input that starts with a user file's magic is read as a
// whole photo file of a slot instead, stamp and frame included. Anything the sanitizers see is
// a finding, and so is a photo in the store without a picture, an id the camera could not have
// given, more photos added than the store holds, or more than the album has places for.
#include "core/util/BinaryStream.h"
#include "core/util/MemoryStream.h"
#include "input/PhotoImageStore.h"
#include "progression/userfiles/PhotoAlbum.h"
#include "progression/userfiles/SaveSlots.h"
#include "progression/userfiles/UserFileFormat.h"
#include "progression/userfiles/UserStorage.h"
#include "resources/images/JpegDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One file, the input, padded or cut to the file's size as the storage reads it.
class InputStorage final : public IUserStorage {
public:
    InputStorage(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    int32_t GetSlotCount() const override { return 1; }
    bool EnsureFiles() override { return true; }
    void RegisterFile(const std::string&, uint32_t) override {}
    bool WriteFile(const std::string&, MemoryFileBuffer&) override { return false; }
    bool ReadFile(const std::string&, MemoryFileBuffer& buffer) override {
        if (m_size == 0) {
            return false;
        }
        std::vector<uint8_t> image(buffer.GetSize(), 0);
        std::memcpy(image.data(), m_data, std::min<size_t>(m_size, image.size()));
        buffer.CopyIn(image.data());
        return true;
    }
    void ShowFileError() override {}

private:
    const uint8_t* m_data;
    size_t m_size;
};

void Check(PhotoImageStore& store, uint32_t added, uint32_t places) {
    if (added < static_cast<uint32_t>(store.Count()) ||
        static_cast<uint32_t>(store.Count()) > places) {
        std::abort();
    }
    for (int32_t i = 0; i < store.Count(); ++i) {
        const int32_t id = store.At(i)->GetId();
        if (store.At(i)->GetData() == nullptr || id <= 0 || id == 0x7fffffff) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static JpegDecoder codec;
    PhotoImageStore store;
    if (size >= MemoryFileBuffer::kMagicLength &&
        std::memcmp(data, MemoryFileBuffer::kMagic, MemoryFileBuffer::kMagicLength) == 0) {
        // A small album keeps the file's image small.
        PhotoConfig config;
        config.maxGalleryPhotos = 6;
        config.maxExhibitPhotos = 2;
        config.maxCompressedPhotoSize = 4096;
        PhotoAlbumElements elements(store, config, nullptr, &codec);
        InputStorage storage(data, size);
        UserFileService files(&storage);
        SlotPhotoFile file(&storage, &files, &elements);
        file.SetSlotName(0);
        MemoryFileBuffer image(elements.GetFileSize());
        storage.ReadFile(file.GetName(), image);
        // The information file names whatever stamp the input holds.
        file.SetPairStamp(PairedSlotFile::ReadStamp(image));
        file.Load();
        Check(store, elements.GetAddCounter().GetCount(), elements.GetMaxPhotos());
        return 0;
    }
    PhotoRecordBuilder builder(nullptr, &codec);
    PhotoAddCounter added(&store);
    ElementHandlerRegistry registry(true);
    RegisterPhotoElementHandlers(registry, builder, &codec, added);
    MemoryStream stream(static_cast<uint32_t>(size), const_cast<uint8_t*>(data));
    BinaryStreamReader reader(stream);
    reader.ReadElements(registry, 1);
    Check(store, added.GetCount(), 0xffffffffu);
    return 0;
}
