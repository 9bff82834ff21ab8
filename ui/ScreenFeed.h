#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>
#include <vector>

class IKRPropertyContainer;
class KRString;
class TaskGoal;

// A data feed that a screen drives: it fills the screen's movie when asked.
class ScreenFeed {
public:
    virtual ~ScreenFeed() = default;
    // The item the player picked (its map from the movie).
    virtual void Select(const IKRPropertyContainer&) {}
    virtual void Refresh() = 0;
    virtual void ClearNewMark() {}
    virtual void ShowPrevious() {}
    virtual void ShowNext() {}
};

// The achievement browser's lists of tasks: the category they belong to and the list filters
// by index.
class IAchievementFilterSet {
public:
    virtual ~IAchievementFilterSet() = default;
    virtual void SetCategory(const StringToken& category) = 0;
    // The screen empties the list first; an index no filter has leaves it as it is.
    virtual void Fill(uint32_t index, std::vector<TaskGoal*>& out) = 0;
};

// One row of a statistics page: a label (a text id) and its value's text.
class IStatRow {
public:
    virtual ~IStatRow() = default;
    virtual const StringToken& GetLabel() const = 0;
    virtual void WriteValue(KRString& out) const = 0;
};

// What the statistics screen does with the rows of a page.
class IStatRowVisitor {
public:
    virtual ~IStatRowVisitor() = default;
    virtual void VisitListedRow(const IStatRow& row) = 0;
    virtual void VisitFixedRow(int32_t slot, const IStatRow& row) = 0;
};

// A statistics page: its five fixed rows, then the rows of its data file.
class IStatPage {
public:
    virtual ~IStatPage() = default;
    virtual void ForEachFixedRow(IStatRowVisitor& visitor) const = 0;
    virtual void ForEachListedRow(IStatRowVisitor& visitor) const = 0;
};
