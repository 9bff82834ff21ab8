#pragma once

#include <memory>

class IKRPropertyContainer;

// A test of the game's current state, built from data and owned by the rule that asked for
// it. Several kinds keep state between evaluations (an edge test remembers the last value, a
// received flag is consumed), so one comparison never serves two rules.
class IComparison {
public:
    virtual ~IComparison() = default;
    virtual bool Evaluate() = 0;
    // Restarts the kind's running state.
    virtual void Reset() {}
};

// Makes one kind of comparison. Settings are copied out of the description, which need not
// outlive the comparison.
class IComparisonFactory {
public:
    virtual ~IComparisonFactory() = default;
    // Null when the description cannot make one (the fault is reported).
    virtual std::unique_ptr<IComparison> Create(IKRPropertyContainer& description) = 0;
};
