// The list queries that screens build their lists with.
#include "core/util/ListQuery.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Item {
    int value;
};

// Hands out pointers into the caller's vector, so that vector must outlive the lists built from it
// and must not reallocate meanwhile.
class Items final : public IListItemSource<Item> {
public:
    explicit Items(std::vector<Item>& items) : m_items(items) {}
    size_t Count() const override { return m_items.size(); }
    Item* ItemAt(size_t index) const override { return &m_items[index]; }

private:
    std::vector<Item>& m_items;
};

// Keeps even values and counts its calls per item.
class EvenCounting final : public IListPredicate<Item> {
public:
    explicit EvenCounting(std::vector<int>& calls) : m_calls(calls) {}
    bool Keep(Item* item) override {
        // The value doubles as the index into the counters, so items must have values from 0 up to
        // below the size of the vector.
        ++m_calls[static_cast<size_t>(item->value)];
        return item->value % 2 == 0;
    }

private:
    std::vector<int>& m_calls;
};

class Fixed final : public IListPredicate<Item> {
public:
    explicit Fixed(bool keep) : m_keep(keep) {}
    bool Keep(Item*) override { return m_keep; }

private:
    bool m_keep;
};

class Descending final : public IListComparator<Item> {
public:
    // The comparison is strict, so equal items come before neither one another nor themselves, as
    // a sort needs.
    bool Before(Item* a, Item* b) override { return a->value > b->value; }
};

// Treats all items as ties, the case in which a sorter gets no guidance from its comparator.
class AllEqual final : public IListComparator<Item> {
public:
    bool Before(Item*, Item*) override { return false; }
};

std::vector<int> Values(const std::vector<Item*>& items) {
    std::vector<int> values;
    for (const Item* item : items) {
        values.push_back(item->value);
    }
    return values;
}

TEST(ListQuery, FilterCallsThePredicateOncePerItemAndKeepsOrder) {
    std::vector<Item> items{{3}, {0}, {4}, {1}, {2}, {5}, {6}};
    // Seven counters for the values 0 to 6, so a skipped or repeated predicate call shows up as a
    // count other than 1.
    std::vector<int> calls(7, 0);
    ListQuery<Item> query(
        std::make_unique<ListSource<Item>>(std::make_unique<Items>(items)),
        std::make_unique<ListFilter<Item>>(std::make_unique<EvenCounting>(calls)));
    // The list starts with a null entry to show that the source replaces old content. Were it
    // kept, the predicate would dereference it.
    std::vector<Item*> list{nullptr};
    query.Run(list);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 4, 2, 6}));
    EXPECT_EQ(calls, (std::vector<int>(7, 1)));
}

TEST(ListQuery, SourcesFiltersAndSortersAtTheirEdges) {
    std::vector<Item> none;
    std::vector<Item*> list{nullptr, nullptr};
    ListSource<Item>(std::make_unique<Items>(none)).Run(list);
    EXPECT_TRUE(list.empty());

    std::vector<Item> items{{2}, {7}, {5}};
    ListSource<Item>(std::make_unique<Items>(items)).Run(list);
    ListFilter<Item>(std::make_unique<Fixed>(true)).Run(list);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 7, 5}));
    ListSorter<Item>(std::make_unique<Descending>()).Run(list);
    EXPECT_EQ(Values(list), (std::vector<int>{7, 5, 2}));
    // With all items equal the test does not rely on their order. It checks only that three remain
    // and that their values still sum to 2 + 7 + 5 = 14.
    ListSorter<Item>(std::make_unique<AllEqual>()).Run(list);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(Values(list)[0] + Values(list)[1] + Values(list)[2], 14);
    // Rejecting each item must leave an empty list, not stale entries from the previous step.
    ListFilter<Item>(std::make_unique<Fixed>(false)).Run(list);
    EXPECT_TRUE(list.empty());
}

} // namespace
