#pragma once

// The booted game's photo album as the photo browser has it: each photograph's id, label and
// favourite mark, in the store's order.
#include "boot/GameBootstrap.h"
#include "boot/progression/PhotoBoot.h"
#include "input/records/PhotoRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace booted_album {

struct Photo {
    int32_t id = 0;
    std::u16string label;
    bool favorite = false;
    bool operator==(const Photo& other) const {
        return id == other.id && label == other.label && favorite == other.favorite;
    }
};

inline std::vector<Photo> ReadAlbum(GameBootstrap& game) {
    std::vector<Photo> album;
    PhotoImageStore& store = game.GetParkPictures()->album.store;
    for (int32_t i = 0; i < store.Count(); ++i) {
        const IPhotoCaption& caption = store.At(i)->GetCaption();
        album.push_back({store.At(i)->GetId(), caption.GetText().CStr(), caption.IsFavorite()});
    }
    return album;
}

} // namespace booted_album
