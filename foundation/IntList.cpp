/*
 * A vector of ints with an optional value range, a duplicate policy and a sorted flag. CheckRange
 * checks each value that enters through Add, Insert or SetItem. When sorted_ is set, Add re-sorts
 * after each push and IndexOf uses the binary search in Find. Insert, SetItem, Exchange and Move
 * place values where they are told without re-sorting. Index errors are left to CheckListIndex.
 */
#include "foundation/IntList.h"

#include "foundation/Errors.h"
#include "foundation/NvLang.h"

#include <algorithm>

void TIntegerList::CheckRange(int value) const
{
    // The range applies only when min_ and max_ differ. For example, SetMin(5) on the default 0..0
    // also raises max_ to 5, and with both equal any value is accepted.
    if (min_ != max_ && (value < min_ || value > max_))
        throw EOutOfRange(FormatMessageText("Value must be within %d..%d",
                                            {std::to_string(min_), std::to_string(max_)}));
}

int TIntegerList::Add(int value)
{
    CheckRange(value);
    // The duplicate test runs before the push, and dupIgnore returns the existing index without
    // adding.
    if (Duplicates != dupAccept) {
        int at = IndexOf(value);
        if (at >= 0) {
            if (Duplicates == dupIgnore)
                return at;
            throw EListError(FormatMessageText("Value %d already exists in the no duplicates list",
                                               {std::to_string(value)}));
        }
    }
    list_.push_back(value);
    if (sorted_)
        std::sort(list_.begin(), list_.end());
    // The index is looked up again after the push. Unsorted, the search from the end finds the new
    // item at Count()-1. Sorted, it is the first item equal to value.
    return IndexOf(value);
}

void TIntegerList::AddIntegers(const TIntegerList& list)
{
    // A copy, so that adding a list to itself ends.
    std::vector<int> values = list.list_;
    for (int v : values)
        Add(v);
}

void TIntegerList::Insert(int index, int value)
{
    CheckRange(value);
    // Index Count() appends. Only an index outside 0..Count() reaches CheckListIndex.
    if (index < 0 || index > Count())
        CheckListIndex(index, Count());
    list_.insert(list_.begin() + index, value);
}

void TIntegerList::Delete(int index)
{
    CheckListIndex(index, Count());
    list_.erase(list_.begin() + index);
}

void TIntegerList::Clear()
{
    list_.clear();
}

void TIntegerList::Exchange(int index1, int index2)
{
    CheckListIndex(index1, Count());
    CheckListIndex(index2, Count());
    std::swap(list_[static_cast<size_t>(index1)], list_[static_cast<size_t>(index2)]);
}

void TIntegerList::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    CheckListIndex(curIndex, Count());
    CheckListIndex(newIndex, Count());
    int v = list_[static_cast<size_t>(curIndex)];
    // Erasing first and then inserting puts the value at newIndex in the final list. For example,
    // moving 0 to 2 in {a,b,c} gives {b,c,a}.
    list_.erase(list_.begin() + curIndex);
    list_.insert(list_.begin() + newIndex, v);
}

int TIntegerList::IndexOf(int value) const
{
    if (sorted_) {
        int index = -1;
        return Find(value, index) ? index : -1;
    }
    for (int i = Count() - 1; i >= 0; --i)
        if (list_[static_cast<size_t>(i)] == value)
            return i;
    return -1;
}

bool TIntegerList::Find(int value, int& index) const
{
    auto it = std::lower_bound(list_.begin(), list_.end(), value);
    // index receives the insertion point even when the value is absent. For example, {1,3,5}
    // searched for 4 gives 2 and false.
    index = static_cast<int>(it - list_.begin());
    return it != list_.end() && *it == value;
}

void TIntegerList::Sort()
{
    if (!sorted_ && list_.size() > 1)
        std::sort(list_.begin(), list_.end());
}

bool TIntegerList::Equals(const TIntegerList& list) const
{
    return list_ == list.list_;
}

void TIntegerList::Assign(const TIntegerList& source)
{
    // Self-assignment returns at once. Otherwise values go through AddIntegers, so this list's
    // range, duplicate and sort rules apply to them.
    if (&source == this)
        return;
    Clear();
    AddIntegers(source);
}

void TIntegerList::AssignTo(std::vector<std::string>& dest) const
{
    dest.clear();
    for (int v : list_)
        dest.push_back(std::to_string(v));
}

int TIntegerList::Items(int index) const
{
    CheckListIndex(index, Count());
    return list_[static_cast<size_t>(index)];
}

void TIntegerList::SetItem(int index, int value)
{
    CheckRange(value);
    CheckListIndex(index, Count());
    list_[static_cast<size_t>(index)] = value;
}

void TIntegerList::SetMin(int value)
{
    // Every current value must be at least the new minimum, or nothing changes. A maximum below it
    // is raised to match.
    for (int v : list_)
        if (v < value)
            throw EOutOfRange(FormatMessageText(
                "Unable to set new minimum value.\rList contains values below %d",
                {std::to_string(value)}));
    min_ = value;
    if (max_ < value)
        max_ = value;
}

void TIntegerList::SetMax(int value)
{
    // Every current value must be at most the new maximum, or nothing changes. A minimum above it
    // is lowered to match.
    for (int v : list_)
        if (v > value)
            throw EOutOfRange(FormatMessageText(
                "Unable to set new maximum value.\rList contains values above %d",
                {std::to_string(value)}));
    max_ = value;
    if (min_ > value)
        min_ = value;
}

void TIntegerList::SetSorted(bool value)
{
    // Turning sorting on sorts at once. Turning it off keeps the current order.
    if (value && !sorted_)
        Sort();
    sorted_ = value;
}
