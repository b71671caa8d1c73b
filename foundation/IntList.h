#pragma once
// A list of integers with an optional value range, duplicate handling
// and sorting.
#include <string>
#include <vector>

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TIntegerList {
public:
    TIntegerList() = default;
    virtual ~TIntegerList() = default;

    // Index of the value after adding (see Duplicates and Sorted).
    virtual int Add(int value);
    virtual void AddIntegers(const TIntegerList& list);
    virtual void Insert(int index, int value);
    virtual void Delete(int index);
    virtual void Clear();
    virtual void Exchange(int index1, int index2);
    virtual void Move(int curIndex, int newIndex);
    // Unsorted: the last equal item; sorted: by Find. -1 when absent.
    virtual int IndexOf(int value) const;
    // Binary search of a sorted list: index of the first item not below value.
    virtual bool Find(int value, int& index) const;
    virtual void Sort();

    bool Equals(const TIntegerList& list) const;
    void Assign(const TIntegerList& source);
    // Clears dest and adds each value as decimal text.
    void AssignTo(std::vector<std::string>& dest) const;

    int Items(int index) const;
    void SetItem(int index, int value);
    int operator[](int index) const { return Items(index); }
    int Count() const { return static_cast<int>(list_.size()); }

    TDuplicates Duplicates = dupIgnore;
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetMin(int value);
    void SetMax(int value);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);

private:
    void CheckRange(int value) const;

    std::vector<int> list_;
    int min_ = 0;
    int max_ = 0;
    bool sorted_ = false;
};
