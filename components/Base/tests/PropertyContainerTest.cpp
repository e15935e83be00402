/*
 * Checks the keyed property trees, in which a key holds either a child container or one typed
 * value. Typed tests run the shared behaviour for three container types; the plain tests use one
 * type, often with bare integer keys. Many checks turn on which getter overload runs: on a miss a
 * const container returns a shared empty object, while a non-const one returns a writable empty
 * that is reset between lookups. The tests use std::as_const to pick the const form.
 */
#include "Base/PropertyContainer.h"
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

// The behaviours every instance shares run on all three.
template <class TContainer> class PropertyContainerTyped : public ::testing::Test
{
protected:
    using Key = typename TContainer::KeyType;
    // The base class depends on the type parameter, so typed tests must write this->K to reach
    // this; several define a local lambda K instead.
    static Key K(const char* name) { return TContainer::MakeKey(name); }
};
using PropertyContainerTypes =
    ::testing::Types<CPropertyContainer, CPropertyContainerIdString, CPooledPropertyContainer>;
TYPED_TEST_SUITE(PropertyContainerTyped, PropertyContainerTypes);

// Writes one entry per value type, reads each back, then asks with a wrong getter or a missing
// key. An int is not converted to a float, and a Vec4 is not cut down to a Vec3.
TYPED_TEST(PropertyContainerTyped, EveryValueTypeReadsBackOnlyThroughItsOwnGetter)
{
    TypeParam c;
    const auto K = [](const char* n) { return TypeParam::MakeKey(n); };
    CMatrix4f matrix;
    matrix.m[3][0] = 7.0f;
    c.SetInt(K("i"), -5);
    c.SetFloat(K("f"), 2.5f);
    c.SetString(K("s"), "text");
    c.SetVec2(K("v2"), CVector2f(1, 2));
    c.SetVec3(K("v3"), CVector3f(1, 2, 3));
    c.SetVec4(K("v4"), CVector4f(1, 2, 3, 4));
    c.SetMatrix(K("m"), matrix);
    // Lists go in through a CPropertyValue. It is refilled with floats after the first store, so
    // the later check of li for {1, 2, 3} also shows that the container holds its own copy.
    CPropertyValue list;
    list.SetIntList({1, 2, 3});
    c.SetValue(K("li"), list);
    list.SetFloatList({0.5f});
    c.SetValue(K("lf"), list);

    int32_t i = 0;
    float f = 0;
    std::string s;
    CVector2f v2;
    CVector3f v3;
    CVector4f v4;
    CMatrix4f m;
    EXPECT_TRUE(c.GetInt(K("i"), i) && i == -5);
    EXPECT_TRUE(c.GetFloat(K("f"), f) && f == 2.5f);
    EXPECT_TRUE(c.GetString(K("s"), s) && s == "text");
    EXPECT_TRUE(c.GetVec2(K("v2"), v2) && v2 == CVector2f(1, 2));
    EXPECT_TRUE(c.GetVec3(K("v3"), v3) && v3 == CVector3f(1, 2, 3));
    EXPECT_TRUE(c.GetVec4(K("v4"), v4) && v4 == CVector4f(1, 2, 3, 4));
    EXPECT_TRUE(c.GetMatrix(K("m"), m) && m == matrix);
    ASSERT_NE(c.GetValue(K("li")).GetIntList(), nullptr);
    EXPECT_EQ(*c.GetValue(K("li")).GetIntList(), (std::vector<int32_t>{1, 2, 3}));
    ASSERT_NE(c.GetValue(K("lf")).GetFloatList(), nullptr);
    EXPECT_EQ(*c.GetValue(K("lf")).GetFloatList(), (std::vector<float>{0.5f}));

    // Strict types: a miss leaves the output as it was.
    i = 99;
    f = 99.0f;
    s = "kept";
    EXPECT_FALSE(c.GetInt(K("f"), i));
    EXPECT_FALSE(c.GetFloat(K("i"), f));
    EXPECT_FALSE(c.GetString(K("missing"), s));
    EXPECT_FALSE(c.GetVec3(K("v4"), v3));
    EXPECT_EQ(i, 99);
    EXPECT_EQ(f, 99.0f);
    EXPECT_EQ(s, "kept");
    // Entry kinds are 0 for no entry, 1 for a child and 2 for a value.
    EXPECT_EQ(c.GetEntryKind(K("i")), 2u);
    EXPECT_EQ(c.GetEntryKind(K("missing")), 0u);
}

// A key has a single entry, so storing a value over a child drops the whole subtree, and creating
// a child over a value starts from an empty container.
TYPED_TEST(PropertyContainerTyped, ReplacingAKeyDestroysWhatItHeld)
{
    TypeParam c;
    const auto K = [](const char* n) { return TypeParam::MakeKey(n); };
    c.CreateChild(K("a")).CreateChild(K("deep")).SetInt(K("x"), 1);
    c.SetInt(K("a"), 3);
    EXPECT_EQ(c.GetEntryKind(K("a")), 2u);
    EXPECT_EQ(c.CountChildren(), 0u);

    TypeParam& child = c.CreateChild(K("a"));
    EXPECT_TRUE(child.IsEmpty());
    EXPECT_EQ(c.GetEntryKind(K("a")), 1u);

    // A value replaced by a copy of itself, a child by a copy of itself.
    c.SetString(K("s"), "self");
    // The argument refers to the entry being replaced, so SetValue must copy the text before
    // destroying the old one. The SetChild call below needs the same care with a whole subtree.
    c.SetValue(K("s"), std::as_const(c).GetValue(K("s")));
    EXPECT_STREQ(std::as_const(c).GetValue(K("s")).GetText(), "self");
    child.SetInt(K("y"), 2);
    c.SetChild(K("a"), std::as_const(c).GetChild(K("a")));
    int32_t y = 0;
    EXPECT_TRUE(std::as_const(c).GetChild(K("a")).GetInt(K("y"), y) && y == 2);

    // SetChild stores a copy that does not follow its source.
    TypeParam source;
    source.SetInt(K("z"), 1);
    c.SetChild(K("b"), source);
    source.SetInt(K("z"), 2);
    int32_t z = 0;
    EXPECT_TRUE(std::as_const(c).GetChild(K("b")).GetInt(K("z"), z) && z == 1);
}

// Merge rules by key: an entry found only in the target stays, a clash of child and value takes
// the source's kind, two children merge recursively, and a value overwrites a value.
TYPED_TEST(PropertyContainerTyped, MergeOverlaysChildrenAndValuesAndKeepsTheRest)
{
    const auto K = [](const char* n) { return TypeParam::MakeKey(n); };
    TypeParam target, source;
    target.SetInt(K("kept"), 1);
    target.SetInt(K("becomesChild"), 2);
    target.CreateChild(K("becomesValue")).SetInt(K("x"), 1);
    target.CreateChild(K("merged")).SetInt(K("old"), 1);
    target.SetVec3(K("vec"), CVector3f(1, 1, 1));
    // Taken before the merge for the last check: both sides hold a Vec3 here, so the existing
    // payload must be reused.
    const void* vecPayload = std::as_const(target).GetValue(K("vec")).GetPayloadPointer();

    source.CreateChild(K("becomesChild")).SetInt(K("inner"), 5);
    source.SetInt(K("becomesValue"), 6);
    source.CreateChild(K("merged")).SetInt(K("new"), 2);
    source.SetVec3(K("vec"), CVector3f(2, 2, 2));
    target.MergeFrom(source);

    int32_t value = 0;
    CVector3f vec;
    const TypeParam& t = target;
    EXPECT_TRUE(t.GetInt(K("kept"), value) && value == 1);
    EXPECT_TRUE(t.GetChild(K("becomesChild")).GetInt(K("inner"), value) && value == 5);
    EXPECT_TRUE(t.GetInt(K("becomesValue"), value) && value == 6);
    EXPECT_TRUE(t.GetChild(K("merged")).Contains(K("old")));
    EXPECT_TRUE(t.GetChild(K("merged")).Contains(K("new")));
    EXPECT_TRUE(t.GetVec3(K("vec"), vec) && vec == CVector3f(2, 2, 2));
    EXPECT_EQ(t.GetValue(K("vec")).GetPayloadPointer(), vecPayload); // assigned in place
}

TYPED_TEST(PropertyContainerTyped, CopiesAreDeepAndAssigningFromInsideTheTreeIsSafe)
{
    const auto K = [](const char* n) { return TypeParam::MakeKey(n); };
    TypeParam c;
    c.CreateChild(K("a")).CreateChild(K("b")).SetString(K("s"), "leaf");
    // CopyFrom returns an owning pointer. Clearing a in the original must leave a/b in the copy
    // intact, which a copy sharing child nodes would fail.
    auto copy = TypeParam::CopyFrom(c);
    c.GetChild(K("a")).Clear();
    std::string s;
    const TypeParam* b = nullptr;
    ASSERT_EQ(copy->FindByPath("a/b", b), 0);
    EXPECT_TRUE(b->GetString(K("s"), s) && s == "leaf");

    // Brings back the subtree that Clear removed. The last of the three assignments reads from a
    // child that it also destroys, so the contents must be secured first; afterwards c is what a
    // was, and b sits at the top level.
    c = *copy;
    c = c;                                 // no change
    c = std::as_const(c).GetChild(K("a")); // a descendant
    EXPECT_TRUE(std::as_const(c).GetChild(K("b")).GetString(K("s"), s));
}

TEST(PropertyContainer, IteratesInAscendingKeyOrderNotInsertionOrder)
{
    CPropertyContainer c;
    const char* names[] = {"zeta", "alpha", "mid", "omega", "beta", "gamma"};
    for (const char* name : names)
    {
        c.CreateChild(MakeKeyFromString(name));
        // The suffix gives the value a key of its own; under the plain name it would replace the
        // child made just before.
        c.SetInt(MakeKeyFromString((std::string(name) + "_v").c_str()), 1);
    }
    std::vector<uint32_t> children, values;
    for (auto it = c.FirstChild(); it != c.End(); it = c.NextChild(it))
        children.push_back(c.KeyAt(it));
    for (auto it = c.FirstValue(); it != c.End(); it = c.NextValue(it))
        values.push_back(c.KeyAt(it));
    ASSERT_EQ(children.size(), 6u);
    ASSERT_EQ(values.size(), 6u);
    EXPECT_TRUE(std::is_sorted(children.begin(), children.end()));
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(c.CountChildren(), 6u);
}

// The names are interned z before a but inserted a before z, so ordering by text or by insertion
// would put internedSecond first. The result relies on neither name having been interned earlier
// in the process.
TEST(PropertyContainer, IdStringKeysIterateInInterningOrder)
{
    // Fresh names get increasing ids in the order they are first interned,
    // whatever their text or insertion order.
    const PropertyIdString internedFirst("props_test_order_z"), internedSecond("props_test_order_a");
    CPropertyContainerIdString c;
    c.SetInt(internedSecond, 1);
    c.SetInt(internedFirst, 2);
    auto it = c.FirstValue();
    ASSERT_NE(it, c.End());
    EXPECT_EQ(c.KeyAt(it), internedFirst);
    EXPECT_EQ(c.KeyAt(c.NextValue(it)), internedSecond);
}

// A missed lookup on a const container returns a reference to one common empty object, so its
// address can be compared, even across containers.
TEST(PropertyContainer, PlainEmptiesAreSharedAndNeverChanged)
{
    CPropertyContainer c;
    c.SetInt(1, 5);
    const CPropertyContainer& constC = c;
    const CPropertyContainer& miss = constC.GetChild(2);
    EXPECT_TRUE(miss.IsEmpty());
    EXPECT_EQ(&constC.GetChild(1), &miss); // a value counts as a miss
    const CPropertyContainer other;
    EXPECT_EQ(&other.GetChild(9), &miss);
    EXPECT_EQ(constC.GetValue(2).GetType(), CPropertyValue::kTypeNone);
    EXPECT_STREQ(constC.GetValue(2).GetText(), "");
}

// A missed lookup on a non-const container returns a writable object outside the tree. What is
// written there does not create the key, and the next miss must hand out an empty object again.
TEST(PropertyContainer, ResettingEmptiesComeBackCleanAfterACallerWroteIntoThem)
{
    CPropertyContainer c;
    c.SetInt(1, 5);
    CPropertyContainer& miss = c.GetChild(2);
    miss.SetInt(7, 1);
    miss.CreateChild(8);
    EXPECT_FALSE(c.Contains(2));
    EXPECT_TRUE(c.GetChild(1).IsEmpty());                // a value is a miss: cleaned again
    EXPECT_TRUE(std::as_const(c).GetChild(2).IsEmpty()); // the plain one never saw it

    CPropertyValue& value = c.GetValue(3);
    value.SetString("scribble");
    EXPECT_EQ(c.GetValue(4).GetType(), CPropertyValue::kTypeNone);
    EXPECT_EQ(c.GetEntryKind(3), 0u);
}

TEST(PropertyContainer, ResettingEmptiesAreNotSharedBetweenThreads)
{
    CPropertyContainer c;
    CPropertyContainer* mainEmpty = &c.GetChild(1);
    CPropertyContainer* workerEmpty = nullptr;
    // Joining first guarantees that workerEmpty has been written. Only the addresses are compared,
    // since the worker's object may be gone once its thread has ended.
    std::thread([&] { workerEmpty = &c.GetChild(1); }).join();
    EXPECT_NE(mainEmpty, workerEmpty);
}

TEST(PropertyContainer, FindByPathWalksChildNames)
{
    CPropertyContainer c;
    CPropertyContainer& a = c.CreateChild(MakeKeyFromString("a"));
    CPropertyContainer& b = a.CreateChild(MakeKeyFromString("b"));
    a.SetInt(MakeKeyFromString("v"), 1);
    struct SCase
    {
        const char* path;
        const CPropertyContainer* expected;
    };
    // The empty path means the container itself, and a trailing slash is ignored. a/v fails
    // because v is a value, and x/b fails at its first step.
    const SCase cases[] = {{"", &c},     {"a", &a},        {"a/", &a},       {"a/b", &b},
                           {"a/b/", &b}, {"a/x", nullptr}, {"a/v", nullptr}, {"x/b", nullptr}};
    for (const SCase& sc : cases)
    {
        SCOPED_TRACE(sc.path);
        // Starts non-null, so an expected null shows that a failed lookup clears the output.
        // Failure returns 3, success 0.
        const CPropertyContainer* found = &c;
        EXPECT_EQ(std::as_const(c).FindByPath(sc.path, found), sc.expected ? 0 : 3);
        EXPECT_EQ(found, sc.expected);
    }
}

TEST(PropertyContainer, FindChildrenOfClassReadsLowerCaseClassOnly)
{
    CPropertyContainer c;
    c.CreateChild(1).SetString(MakeKeyFromString("_class"), "CTree");
    c.CreateChild(2).SetString(MakeKeyFromString("_class"), "CRock");
    c.CreateChild(3).SetString(MakeKeyFromString("_CLASS"), "CTree");
    c.SetString(4, "CTree");
    // Starts with three leftover elements: a result size of 1 shows that the search drops what the
    // vector held.
    std::vector<CPropertyContainer> found(3);
    EXPECT_TRUE(c.FindChildrenOfClass(found, "CTree"));
    ASSERT_EQ(found.size(), 1u);
    std::string name;
    EXPECT_TRUE(found[0].GetString(MakeKeyFromString("_class"), name) && name == "CTree");
    // A null class name accepts any _class string, so keys 1 and 2 match while key 3, which has
    // only _CLASS, does not.
    EXPECT_TRUE(c.FindChildrenOfClass(found, nullptr));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_FALSE(c.FindChildrenOfClass(found, "ctree"));
    EXPECT_TRUE(found.empty());
}

// Entries are identified by the address of the child or value they hold, not by key. For an
// address that matches nothing, RemoveEntry returns 3 and DetachChild returns null.
TEST(PropertyContainer, RemoveAndDetachFindEntriesByPayload)
{
    CPropertyContainer c;
    CPropertyContainer& child = c.CreateChild(1);
    child.SetInt(5, 5);
    c.SetInt(2, 2);
    const void* valuePayload = &std::as_const(c).GetValue(2);

    EXPECT_EQ(c.RemoveEntry(&c), 3);
    EXPECT_EQ(c.DetachChild(&c), nullptr);
    EXPECT_EQ(c.DetachChild(reinterpret_cast<const CPropertyContainer*>(valuePayload)), nullptr);

    // Ownership moves to the caller without a copy, so the child reference stays valid as long as
    // detached lives.
    auto detached = c.DetachChild(&child);
    ASSERT_EQ(detached.get(), &child);
    EXPECT_FALSE(c.Contains(1));
    EXPECT_TRUE(detached->Contains(5));
    EXPECT_EQ(c.RemoveEntry(valuePayload), 0);
    EXPECT_TRUE(c.IsEmpty());
}

// Zero reads as false, -3 as true, and a float is refused. Before each call flag holds the
// opposite of what a read would give, so both a missing and an unwanted write would show.
TEST(PropertyContainer, GetBoolReadsIntsOnly)
{
    CPropertyContainer c;
    c.SetInt(1, 0);
    c.SetInt(2, -3);
    c.SetFloat(3, 1.0f);
    bool flag = true;
    EXPECT_TRUE(c.GetBool(1, flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(c.GetBool(2, flag));
    EXPECT_TRUE(flag);
    flag = false;
    EXPECT_FALSE(c.GetBool(3, flag));
    EXPECT_FALSE(flag);
}

TYPED_TEST(PropertyContainerTyped, HasChildIsTrueForChildrenOnly)
{
    TypeParam c;
    c.CreateChild(this->K("node"));
    c.SetInt(this->K("value"), 1);
    EXPECT_TRUE(c.HasChild(this->K("node")));
    EXPECT_TRUE(c.HasChildByName("node"));
    EXPECT_FALSE(c.HasChildByName("value"));
    EXPECT_FALSE(c.HasChildByName("missing"));
    // A value written over a child takes its place.
    c.SetInt(this->K("node"), 2);
    EXPECT_FALSE(c.HasChildByName("node"));
}

TEST(PropertyValue, CopyAndAssignFollowTheType)
{
    CPropertyValue nullText;
    nullText.SetString(static_cast<const char*>(nullptr));
    EXPECT_EQ(nullText.GetPayloadPointer(), nullptr);
    const CPropertyValue copied(nullText);
    EXPECT_NE(copied.GetPayloadPointer(), nullptr); // a copy of ""
    EXPECT_STREQ(copied.GetText(), "");

    CPropertyValue list;
    list.SetIntList({1, 2});
    CPropertyValue target;
    target.SetIntList({9});
    // Both sides are int lists, so Assign must fill the payload already there; the pointer stays
    // the same although the list grows from one element to two.
    const void* payload = target.GetPayloadPointer();
    target.Assign(list);
    EXPECT_EQ(target.GetPayloadPointer(), payload);
    EXPECT_EQ(*target.GetIntList(), (std::vector<int32_t>{1, 2}));

    target.Assign(CPropertyValue()); // type 0 clears
    EXPECT_TRUE(target.IsEmpty());
    target.SetFloat(1.0f);
    target = list; // another type: cleared, then copied
    EXPECT_EQ(target.GetType(), CPropertyValue::kTypeIntList);
    target = target;
    EXPECT_EQ(target.GetIntList()->size(), 2u);

    CPropertyValue text;
    text.SetString("abc");
    // The argument points into the text being replaced, so it has to be copied before the old
    // payload is released.
    text.SetString(text.GetText()); // from its own payload
    EXPECT_STREQ(text.GetText(), "abc");
}
