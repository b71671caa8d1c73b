/*
 * Tests TIntegerList only through its public calls. It covers how duplicates are handled under
 * each Duplicates setting, and how the list stays in order after SetSorted. It also covers Min/Max
 * range checks on adding, inserting, setting and narrowing, plus editing by index, copying and
 * export to text. Values reads a list out into a vector through Count and Items, so a whole list
 * can be compared in one expectation.
 */
#include "foundation/Errors.h"
#include "foundation/IntList.h"

#include <gtest/gtest.h>

namespace {

// Reads items by position from 0 to Count()-1, so the vector shows the list's current order,
// whether sorted or not.
std::vector<int> Values(const TIntegerList& l)
{
    std::vector<int> v;
    for (int i = 0; i < l.Count(); ++i)
        v.push_back(l.Items(i));
    return v;
}

TEST(TIntegerList, DuplicatesFollowTheSetting)
{
    TIntegerList ignore;
    EXPECT_EQ(ignore.Add(5), 0);
    // With the default setting, a second Add of a present value is dropped and returns the index
    // of the entry already there.
    EXPECT_EQ(ignore.Add(5), 0);
    EXPECT_EQ(ignore.Count(), 1);

    TIntegerList accept;
    accept.Duplicates = dupAccept;
    EXPECT_EQ(accept.Add(5), 0);
    EXPECT_EQ(accept.Add(5), 1);
    // With two equal entries, IndexOf gives 1, the later one.
    EXPECT_EQ(accept.IndexOf(5), 1);
    EXPECT_EQ(accept.Count(), 2);

    TIntegerList error;
    error.Duplicates = dupError;
    error.Add(5);
    try {
        error.Add(5);
        ADD_FAILURE();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "Value 5 already exists in the no duplicates list");
    }
    EXPECT_EQ(error.IndexOf(7), -1);
}

TEST(TIntegerList, SortedListsStaySorted)
{
    TIntegerList l;
    for (int v : {5, 3, 9})
        l.Add(v);
    l.SetSorted(true);
    EXPECT_EQ(Values(l), (std::vector<int>{3, 5, 9}));
    // Add into a sorted list puts 4 between 3 and 5 and returns that position, 1.
    EXPECT_EQ(l.Add(4), 1);
    EXPECT_EQ(Values(l), (std::vector<int>{3, 4, 5, 9}));
    int index = -1;
    // On a miss, Find still sets index to where 6 would go: after 3, 4 and 5, at position 3.
    EXPECT_FALSE(l.Find(6, index));
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(l.Find(9, index));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(l.IndexOf(3), 0);
}

TEST(TIntegerList, RangeChecks)
{
    TIntegerList l;
    l.SetMax(10);
    EXPECT_EQ(l.Min(), 0);
    l.SetMin(1);
    l.Add(1);
    l.Add(10);
    try {
        l.Add(11);
        ADD_FAILURE();
    } catch (const EOutOfRange& e) {
        EXPECT_STREQ(e.what(), "Value must be within 1..10");
    }
    // Insert and SetItem are held to the same 1..10 range as Add.
    EXPECT_THROW(l.Insert(0, 0), EOutOfRange);
    EXPECT_THROW(l.SetItem(0, 20), EOutOfRange);
    try {
        l.SetMin(2);
        ADD_FAILURE();
    } catch (const EOutOfRange& e) {
        EXPECT_STREQ(e.what(), "Unable to set new minimum value.\rList contains values below 2");
    }
    EXPECT_THROW(l.SetMax(9), EOutOfRange);
    l.Clear();
    l.SetMin(20);
    // Once the list is empty, SetMin(20) above the old Max of 10 also lifts Max to 20.
    EXPECT_EQ(l.Max(), 20);
    // Equal bounds mean no range.
    l.Add(-100);
    EXPECT_EQ(l.Count(), 1);
}

TEST(TIntegerList, EditingAndCopying)
{
    TIntegerList l;
    l.Duplicates = dupAccept;
    for (int v : {1, 2, 3, 4})
        l.Add(v);
    // Trace: 1 2 3 4; inserting 9 at 0 gives 9 1 2 3 4; deleting index 2 gives 9 1 3 4; exchanging
    // gives 1 9 3 4; moving index 0 to 3 gives 9 3 4 1.
    l.Insert(0, 9);
    l.Delete(2);
    l.Exchange(0, 1);
    l.Move(0, 3);
    EXPECT_EQ(Values(l), (std::vector<int>{9, 3, 4, 1}));
    EXPECT_THROW(l.Items(4), EListError);
    EXPECT_THROW(l.Delete(-1), EListError);
    // Index 6 lies past the end of the four items, so Insert throws.
    EXPECT_THROW(l.Insert(6, 1), EListError);

    TIntegerList copy;
    copy.Add(42);
    // Assign discards the copy's own 42, so the two lists compare equal.
    copy.Assign(l);
    EXPECT_TRUE(copy.Equals(l));
    copy.SetItem(0, 8);
    EXPECT_FALSE(copy.Equals(l));
    // Adding the list to itself doubles it from 4 to 8 items, since dupAccept keeps every repeat.
    l.AddIntegers(l);
    EXPECT_EQ(l.Count(), 8);

    std::vector<std::string> texts = {"old"};
    // AssignTo replaces the vector's old contents with one decimal string per item.
    copy.AssignTo(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"8", "3", "4", "1"}));
}

} // namespace
