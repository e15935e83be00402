/*
 * Checks two tree helpers: one converts a container keyed by interned ids into one keyed by name
 * hashes, and the other copies out the first child of a fixed class. Converted entries are looked
 * up by hashing the original names, so the conversion has to work from each name's text.
 */
#include "Base/ConvertToHashedKeys.h"
#include "Base/FindPhysicsParams.h"
#include "Base/PropertyContainer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
PropertyIdString IdKey(const char* name) { return CPropertyContainerIdString::MakeKey(name); }
uint32_t HashKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

TEST(ConvertToHashedKeys, EveryNameIsFoundAgainByItsHash)
{
    CPropertyContainerIdString source;
    source.SetInt(IdKey("speed"), 4);
    source.SetString(IdKey("label"), "text");
    CPropertyContainerIdString& child = source.CreateChild(IdKey("child"));
    child.SetFloat(IdKey("weight"), 2.5f);
    child.CreateChild(IdKey("grandchild")).SetInt(IdKey("deep"), 9);
    CPropertyValue list;
    list.SetIntList({1, 2});
    child.SetValue(IdKey("list"), list);

    CPropertyContainer destination;
    destination.SetInt(HashKey("kept"), 1);
    destination.SetInt(HashKey("child"), 7); // a value replaced by the converted child
    // Conversion adds to what the destination has: kept survives, while the int under child gives
    // way to the converted subtree.
    ConvertToHashedKeys(source, destination);

    int32_t i = 0;
    float f = 0;
    std::string s;
    EXPECT_TRUE(destination.GetInt(HashKey("speed"), i) && i == 4);
    EXPECT_TRUE(destination.GetString(HashKey("label"), s) && s == "text");
    EXPECT_TRUE(destination.GetInt(HashKey("kept"), i) && i == 1);
    const CPropertyContainer& converted = destination.GetChild(HashKey("child"));
    EXPECT_TRUE(converted.GetFloat(HashKey("weight"), f) && f == 2.5f);
    EXPECT_TRUE(converted.GetChild(HashKey("grandchild")).GetInt(HashKey("deep"), i) && i == 9);
    ASSERT_NE(converted.GetValue(HashKey("list")).GetIntList(), nullptr);
    EXPECT_EQ(*converted.GetValue(HashKey("list")).GetIntList(), (std::vector<int32_t>{1, 2}));
    // kept, speed, label and child make four; weight, grandchild and list make three.
    EXPECT_EQ(destination.GetEntryCount(), 4u);
    EXPECT_EQ(converted.GetEntryCount(), 3u);
}

TEST(FindPhysicsParams, TakesTheFirstExactLowerCaseClass)
{
    CPropertyContainer container;
    // Two near misses: the right class under an upper-case key, and the right key with a
    // lower-case class.
    container.CreateChild(HashKey("upper")).SetString(HashKey("_CLASS"), "SPhysicsParams");
    container.CreateChild(HashKey("other")).SetString(HashKey("_class"), "sphysicsparams");
    const char* names[] = {"first_match", "second_match"};
    for (const char* name : names)
    {
        CPropertyContainer& params = container.CreateChild(HashKey(name));
        params.SetString(HashKey("_class"), "SPhysicsParams");
        params.SetString(HashKey("which"), name);
    }
    // First means lowest key, not first inserted, so the expected name comes from comparing the
    // hashes.
    const char* smaller = HashKey(names[0]) < HashKey(names[1]) ? names[0] : names[1];

    CPropertyContainer output;
    ASSERT_TRUE(FindPhysicsParams(container, output));
    std::string which;
    EXPECT_TRUE(output.GetString(HashKey("which"), which));
    EXPECT_EQ(which, smaller);

    CPropertyContainer none;
    none.CreateChild(HashKey("upper")).SetString(HashKey("_CLASS"), "SPhysicsParams");
    CPropertyContainer untouched;
    // A failed search must leave the output's entries in place.
    untouched.SetInt(HashKey("x"), 1);
    EXPECT_FALSE(FindPhysicsParams(none, untouched));
    EXPECT_TRUE(untouched.Contains(HashKey("x")));
}
