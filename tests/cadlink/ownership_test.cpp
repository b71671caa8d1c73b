/*
 * Checks at compile time that entities, entity lists and the owned list cannot be copied, then
 * checks at run time which owner frees each entity. Each test builds entities through Make, whose
 * TLogged wrapper appends the entity's name to the fixture's freed vector when it is destroyed.
 * The test then clears, moves, detaches or replaces members and compares freed with the names and
 * order it expects. Entities taken out with Delete, Extract or Replace come back as unique_ptr and
 * are freed when that pointer is, not by the list they left.
 */
#include "cadlink/model/CadModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Copy construction is ill-formed for all four types, so ownership of an entity can only be handed
// on by moving.
static_assert(!std::is_copy_constructible_v<CmEntity>);
static_assert(!std::is_copy_constructible_v<CmPolylineEntity>);
static_assert(!std::is_copy_constructible_v<CmEntities>);
static_assert(!std::is_copy_constructible_v<TOwnedList<CmEntity>>);

// Entities that write their name into a log when they are freed; the
// sanitizer build reports any double free or leak on top.
class TFreeLog : public ::testing::Test {
protected:
    // The constructor passes nothing to Base, so Base must be default-constructible; the override
    // on the destructor needs Base to have a virtual one.
    template <class Base>
    class TLogged : public Base {
    public:
        TLogged(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
        ~TLogged() override { log_.push_back(name_); }

    private:
        // Refers to the fixture's freed vector, so every logged entity has to be destroyed before
        // the fixture itself.
        std::vector<std::string>& log_;
        std::string name_;
    };

    // Defaults to a polyline; the returned unique_ptr is meant to be handed straight to AddEntity,
    // Add or a list operation, which take the ownership.
    template <class Base = CmPolylineEntity>
    std::unique_ptr<TLogged<Base>> Make(const std::string& name)
    {
        return std::make_unique<TLogged<Base>>(freed, name);
    }

    std::vector<std::string> freed;
};

TEST_F(TFreeLog, ClearFreesTheMembersLastFirst)
{
    CmEntities g;
    g.AddEntity(Make("a"));
    g.AddEntity(Make("b"));
    g.AddEntity(Make("c"));
    g.Clear();
    // Three members added as a, b, c are freed as c, b, a, and the emptied list answers nullptr
    // for index 0.
    EXPECT_EQ(freed, std::vector<std::string>({"c", "b", "a"}));
    EXPECT_EQ(g.Count(), 0);
    EXPECT_EQ(g.GetEntity(0), nullptr);
}

TEST_F(TFreeLog, FreeingTheResultListFreesTheWholeTree)
{
    {
        auto result = std::make_unique<CmEntities>();
        // AddEntity hands back a typed pointer to the entity the list now owns, so nested members
        // can still be added after it is in the list.
        auto* symbol = result->AddEntity(Make<CmSymbolEntity>("symbol"));
        symbol->Attributes.AddEntity(Make<CmTextEntity>("attribute"));
        auto* text = result->AddEntity(Make<CmTextEntity>("text"));
        text->Leader = Make("leader");
        auto* polyline = result->AddEntity(Make("polyline"));
        polyline->Interiors.Add(Make("interior"));
        polyline->AddVertex(1, 2, 3);
        auto* group = result->AddEntity(Make<CmEntities>("group"));
        group->AddEntity(Make<CmArcEntity>("member"));
    }
    // Sorted because only the set of freed names is checked here, not the order across the nested
    // lists.
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(freed, std::vector<std::string>({"attribute", "group", "interior", "leader", "member",
                                               "polyline", "symbol", "text"}));
}

TEST_F(TFreeLog, AMemberRemovedFromItsGroupIsNotFreed)
{
    // A group of one member gives that member up (the group join).
    std::unique_ptr<CmEntity> member;
    {
        CmEntities g;
        g.AddEntity(Make("only"));
        // Delete returns the member as a unique_ptr, so the group leaving scope at the closing
        // brace frees nothing.
        member = g.EntList.Delete(0);
        EXPECT_EQ(g.Count(), 0);
    }
    EXPECT_TRUE(freed.empty());
    member.reset();
    EXPECT_EQ(freed, std::vector<std::string>({"only"}));
}

TEST_F(TFreeLog, WorkGroupGivesBackTheMembersItTookFromTheGroup)
{
    // The join of polylines with arcs: a work group holds new entities and
    // the group's own polylines with arcs; at the end the group's members
    // go back to it unfreed, and only the new ones are freed.
    CmEntities entity;
    entity.AddEntity(Make("line"));
    CmEntity* arcs1 = entity.AddEntity(Make<CmPolyarcEntity>("arcs1"));
    entity.AddEntity(Make("line2"));
    CmEntity* arcs2 = entity.AddEntity(Make<CmPolyarcEntity>("arcs2"));
    {
        CmEntities work;
        work.AddEntity(Make<CmPolyarcEntity>("made from line"));
        // After index 1 (arcs1) is deleted the list is line, line2, arcs2, so the later Delete(2)
        // takes arcs2.
        work.AddEntity(entity.EntList.Delete(1));
        work.AddEntity(Make<CmPolyarcEntity>("made from line2"));
        work.AddEntity(entity.EntList.Delete(2));
        ASSERT_EQ(work.Count(), 4);
        EXPECT_EQ(entity.Count(), 2);

        // Inserting at 1 and then at 3 rebuilds the first order line, arcs1, line2, arcs2; Extract
        // finds a member by pointer and answers nullptr once it is gone.
        entity.EntList.Insert(1, work.EntList.Extract(arcs1));
        entity.EntList.Insert(3, work.EntList.Extract(arcs2));
        EXPECT_EQ(work.EntList.Extract(arcs1), nullptr);
        EXPECT_EQ(work.Count(), 2);
    }
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(freed, std::vector<std::string>({"made from line", "made from line2"}));
    ASSERT_EQ(entity.Count(), 4);
    EXPECT_EQ(entity.GetEntity(1), arcs1);
    EXPECT_EQ(entity.GetEntity(3), arcs2);
}

TEST_F(TFreeLog, ReplacedEntityIsFreedOnceByTheReplacer)
{
    CmEntities result;
    result.AddEntity(Make<CmPolyarcEntity>("old"));
    auto replacement = Make("replacement");
    CmEntity* r = replacement.get();
    // Replace hands the displaced entity back instead of freeing it, so nothing is in freed until
    // old is reset.
    std::unique_ptr<CmEntity> old = result.EntList.Replace(0, std::move(replacement));
    EXPECT_TRUE(freed.empty());
    old.reset();
    EXPECT_EQ(freed, std::vector<std::string>({"old"}));
    EXPECT_EQ(result.GetEntity(0), r);
    EXPECT_EQ(result.Count(), 1);
}

TEST_F(TFreeLog, ReversingTheListKeepsEveryMemberOnce)
{
    CmEntities g;
    for (const char* name : {"a", "b", "c", "d", "e"})
        g.AddEntity(Make(name));
    // With five members the swaps are (0,4) and (1,3), and the middle one stays; Clear frees
    // last-first, so the reversed list is freed as a to e.
    for (int i = 0, j = g.Count() - 1; i < j; ++i, --j)
        g.EntList.Exchange(i, j);
    g.Clear();
    EXPECT_EQ(freed, std::vector<std::string>({"a", "b", "c", "d", "e"}));
}

TEST_F(TFreeLog, MovedListOwnsTheMembersOnce)
{
    {
        TOwnedList<CmEntity> a;
        a.Add(Make("x"));
        TOwnedList<CmEntity> b = std::move(a);
        TOwnedList<CmEntity> c;
        c.Add(Make("y"));
        // The move assignment frees c's own member y at once; x, now held by c, is freed only when
        // c leaves scope, hence y then x.
        c = std::move(b);
        EXPECT_EQ(freed, std::vector<std::string>({"y"}));
        EXPECT_EQ(c.Count(), 1);
    }
    EXPECT_EQ(freed, std::vector<std::string>({"y", "x"}));
}

TEST_F(TFreeLog, AListTakesTheListOfOneOfItsOwnMembers)
{
    CmEntities outer;
    auto* inner = outer.AddEntity(Make<CmEntities>("inner"));
    CmEntity* kept = inner->AddEntity(Make("kept"));
    // Outer's old list held inner, so the assignment frees inner, but kept was moved out of
    // inner's list first and survives as outer's only member.
    outer.EntList = std::move(inner->EntList);
    EXPECT_EQ(freed, std::vector<std::string>({"inner"}));
    ASSERT_EQ(outer.Count(), 1);
    EXPECT_EQ(outer.GetEntity(0), kept);
    EXPECT_EQ(outer.GetEntity(0)->Layer(), "");
}

} // namespace
