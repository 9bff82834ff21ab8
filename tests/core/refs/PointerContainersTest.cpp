/*
 * Checks two helpers for vectors of plain pointers that treat ownership in opposite ways: one
 * deletes what it is given, the other only calls it. Objects write their ids to a shared log when
 * destroyed or notified, so a single comparison proves order, count and the skipping of nulls.
 */
#include "core/refs/DeleteAndClearPointerVector.h"
#include "core/refs/NotifyList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Tracked {
public:
    Tracked(int id, std::vector<int>* log) : id_(id), log_(log) {}
    virtual ~Tracked() { log_->push_back(id_); }

private:
    int id_;
    std::vector<int>* log_;
};

class DerivedTracked : public Tracked {
public:
    using Tracked::Tracked;
    // Runs only if deletion through a Tracked pointer reaches the derived type; the log alone
    // would not show that.
    ~DerivedTracked() override { ++derivedDeletions; }
    static inline int derivedDeletions = 0;
};

class Listener : public INotifiable {
public:
    Listener(int id, std::vector<int>* log) : id_(id), log_(log) {}
    void Notify() override { log_->push_back(id_); }

private:
    int id_;
    std::vector<int>* log_;
};

// Adds a listener to the list that is notifying it.
class Recruiter : public INotifiable {
public:
    Recruiter(NotifyList* list, INotifiable* recruit) : list_(list), recruit_(recruit) {}
    void Notify() override {
        // Recruits once and then forgets the pointer. Otherwise the second pass would add the same
        // listener again and log 1, 2, 3, 3.
        if (recruit_ != nullptr) {
            list_->Add(recruit_);
            recruit_ = nullptr;
        }
    }

private:
    NotifyList* list_;
    INotifiable* recruit_;
};

} // namespace

TEST(DeleteAndClearPointerVector, DeletesInOrderSkippingNullsAndKeepsCapacity) {
    std::vector<int> log;
    std::vector<Tracked*> objects = {new Tracked(1, &log), nullptr, new DerivedTracked(2, &log),
                                     nullptr, new Tracked(3, &log)};
    const size_t capacity = objects.capacity();
    // The counter is static and outlives a single run of the test, so it is reset first.
    DerivedTracked::derivedDeletions = 0;

    DeleteAndClearPointerVector(objects);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(DerivedTracked::derivedDeletions, 1); // through the virtual destructor
    EXPECT_TRUE(objects.empty());
    EXPECT_EQ(objects.capacity(), capacity);

    // An already emptied vector must be accepted.
    DeleteAndClearPointerVector(objects);
    EXPECT_TRUE(objects.empty());
}

TEST(NotifyList, NotifiesInOrderWithoutOwning) {
    std::vector<int> log;
    Listener first(1, &log);
    Listener second(2, &log);
    Listener late(3, &log);
    {
        NotifyList list;
        Recruiter recruiter(&list, &late);
        list.Add(&first);
        list.Add(nullptr);
        list.Add(&recruiter);
        list.Add(&second);
        // The recruiter's addition lands behind the others and is notified in this pass.
        list.NotifyAll();
        EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
        list.NotifyAll();
        EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 1, 2, 3}));
    }
    // The listeners outlive the list (they are on this stack) and still work.
    first.Notify();
    EXPECT_EQ(log.back(), 1);
}
