#pragma once

#include "core/strings/KRUnicodeString.h"

#include <cstdint>
#include <vector>

// One photo of the gallery as its list orders read it.
class IPhotoListItem {
public:
    virtual ~IPhotoListItem() = default;
    virtual const KRUnicodeString& GetDisplayName() const = 0;
    virtual uint32_t GetValue() const = 0;
    virtual bool IsFlagged() const = 0;
};

// The photos in their stored order.
class IPhotoItemSource {
public:
    virtual ~IPhotoItemSource() = default;
    virtual int32_t Count() const = 0;
    virtual const IPhotoListItem* At(int32_t index) const = 0;
};

// The photo gallery's three ways of listing: 0 by name (code unit by code unit, so capitals
// first), 1 by value (highest first), 2 only the flagged photos (stored order).
class GalleryListOrders {
public:
    static constexpr int32_t kOrderCount = 3;

    // An order above 2, or below 0, gives an empty list.
    static void Fill(int32_t order, const IPhotoItemSource& source,
                     std::vector<const IPhotoListItem*>& out);

    static bool NameBefore(const IPhotoListItem* a, const IPhotoListItem* b);
    static bool ValueBefore(const IPhotoListItem* a, const IPhotoListItem* b);
    static bool Flagged(const IPhotoListItem* item);
};
