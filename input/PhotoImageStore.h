#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>
#include <utility>
#include <vector>

class PhotoImageSource;

// The photographs by id, as the albums and the photo actions put them in and take them out.
// Find never answers null: an id not held gives the null record.
class IPhotoRecordTable {
public:
    virtual ~IPhotoRecordTable() = default;
    virtual PhotoImageSource* Find(int32_t id) = 0;
    // The store holds the record from now on; false, taking nothing, for null or the null
    // record.
    virtual bool Add(PhotoImageSource* record) = 0;
    virtual void Remove(int32_t id) = 0;
    virtual void Clear() = 0;
};

// The photographs by position in id order, as the photo screens read them. At never answers
// null: a position outside gives the null record.
class IPhotoRecordList {
public:
    virtual ~IPhotoRecordList() = default;
    virtual PhotoImageSource* At(int32_t index) = 0;
    virtual int32_t Count() const = 0;
};

// Every photograph the player keeps, in ascending id order, each id once.
class PhotoImageStore final : public IPhotoRecordTable, public IPhotoRecordList {
public:
    // Id 0, no picture, the null caption; shared and never deleted.
    static PhotoImageSource* NullRecord();

    PhotoImageStore();
    ~PhotoImageStore() override;
    PhotoImageStore(const PhotoImageStore&) = delete;
    PhotoImageStore& operator=(const PhotoImageStore&) = delete;

    PhotoImageSource* Find(int32_t id) override;
    // A record with a held id takes the old one's place; the record already held under its id
    // changes nothing.
    bool Add(PhotoImageSource* record) override;
    void Remove(int32_t id) override;
    void Clear() override;
    PhotoImageSource* At(int32_t index) override;
    int32_t Count() const override { return static_cast<int32_t>(m_entries.size()); }

private:
    using Entry = std::pair<int32_t, KRIntrusivePointer<PhotoImageSource>>;

    std::vector<Entry>::iterator LowerBound(int32_t id);

    std::vector<Entry> m_entries;
};
