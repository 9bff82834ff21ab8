#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// Small query objects that screens build once per list and run whenever the list is shown: a
// source fills a vector of item pointers, a post-step filters or sorts it. The items belong to
// others; the query objects own their parts.
template <class T>
class IListQuery {
public:
    virtual ~IListQuery() = default;
    virtual void Run(std::vector<T*>& items) = 0;
};

// Where a list's items come from: a count and the item at an index.
template <class T>
class IListItemSource {
public:
    virtual ~IListItemSource() = default;
    virtual size_t Count() const = 0;
    virtual T* ItemAt(size_t index) const = 0;
};

template <class T>
class IListPredicate {
public:
    virtual ~IListPredicate() = default;
    virtual bool Keep(T* item) = 0;
};

// True when a goes before b.
template <class T>
class IListComparator {
public:
    virtual ~IListComparator() = default;
    virtual bool Before(T* a, T* b) = 0;
};

// The source's items in index order, replacing what the vector held.
template <class T>
class ListSource final : public IListQuery<T> {
public:
    explicit ListSource(std::unique_ptr<IListItemSource<T>> source) : m_source(std::move(source)) {}

    void Run(std::vector<T*>& items) override {
        const size_t count = m_source != nullptr ? m_source->Count() : 0;
        items.resize(count);
        for (size_t i = 0; i < count; ++i) {
            items[i] = m_source->ItemAt(i);
        }
    }

private:
    std::unique_ptr<IListItemSource<T>> m_source;
};

// Keeps the items the predicate accepts, in their order. The predicate sees every item exactly
// once, so one that counts or remembers may do so.
template <class T>
class ListFilter final : public IListQuery<T> {
public:
    explicit ListFilter(std::unique_ptr<IListPredicate<T>> predicate)
        : m_predicate(std::move(predicate)) {}

    void Run(std::vector<T*>& items) override {
        if (m_predicate == nullptr) {
            return;
        }
        auto kept = items.begin();
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (m_predicate->Keep(*it)) {
                *kept++ = *it;
            }
        }
        items.erase(kept, items.end());
    }

private:
    std::unique_ptr<IListPredicate<T>> m_predicate;
};

// Orders the items; equal items may change places.
template <class T>
class ListSorter final : public IListQuery<T> {
public:
    explicit ListSorter(std::unique_ptr<IListComparator<T>> comparator)
        : m_comparator(std::move(comparator)) {}

    void Run(std::vector<T*>& items) override {
        if (m_comparator == nullptr) {
            return;
        }
        IListComparator<T>& comparator = *m_comparator;
        std::sort(items.begin(), items.end(),
                  [&comparator](T* a, T* b) { return comparator.Before(a, b); });
    }

private:
    std::unique_ptr<IListComparator<T>> m_comparator;
};

// A filler, then a post-step; either may be left out.
template <class T>
class ListQuery final : public IListQuery<T> {
public:
    ListQuery(std::unique_ptr<IListQuery<T>> filler, std::unique_ptr<IListQuery<T>> postStep)
        : m_filler(std::move(filler)), m_postStep(std::move(postStep)) {}

    void Run(std::vector<T*>& items) override {
        if (m_filler != nullptr) {
            m_filler->Run(items);
        }
        if (m_postStep != nullptr) {
            m_postStep->Run(items);
        }
    }

private:
    std::unique_ptr<IListQuery<T>> m_filler;
    std::unique_ptr<IListQuery<T>> m_postStep;
};
