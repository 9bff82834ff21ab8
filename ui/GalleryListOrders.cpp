/*
 * Fills a caller's vector with the gallery's photos, either sorted by one of two stable
 * comparisons or filtered by flag. The vector holds the source's own pointers, so it is usable
 * only while those items exist.
 */
#include "ui/GalleryListOrders.h"

#include <algorithm>

bool GalleryListOrders::NameBefore(const IPhotoListItem* a, const IPhotoListItem* b) {
    const KRUnicodeString& left = a->GetDisplayName();
    const KRUnicodeString& right = b->GetDisplayName();
    const char16_t* l = left.CStr();
    const char16_t* r = right.CStr();
    // The lengths bound the comparison, so a name that begins another comes first: "Lake" before
    // "Lake 2".
    return std::lexicographical_compare(l, l + left.GetLength(), r, r + right.GetLength());
}

bool GalleryListOrders::ValueBefore(const IPhotoListItem* a, const IPhotoListItem* b) {
    // Strictly greater, since sorting needs equal values to be before neither; values 3, 0, 5, 0
    // come out as 5, 3, 0, 0.
    return a->GetValue() > b->GetValue();
}

bool GalleryListOrders::Flagged(const IPhotoListItem* item) {
    return item->IsFlagged();
}

void GalleryListOrders::Fill(int32_t order, const IPhotoItemSource& source,
                             std::vector<const IPhotoListItem*>& out) {
    // Cleared before the range check, so an unknown order doesn't leave an earlier listing behind.
    out.clear();
    if (order < 0 || order >= kOrderCount) {
        return;
    }
    const int32_t count = std::max(source.Count(), 0);
    out.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        if (const IPhotoListItem* item = source.At(i)) {
            out.push_back(item);
        }
    }
    // Photos alike (the unlabelled ones, most of an album) keep the album's order.
    if (order == 0) {
        std::stable_sort(out.begin(), out.end(), NameBefore);
    } else if (order == 1) {
        std::stable_sort(out.begin(), out.end(), ValueBefore);
    } else {
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [](const IPhotoListItem* item) { return !Flagged(item); }),
                  out.end());
    }
}
