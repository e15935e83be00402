/*
 * Checks the list that CCollection threads through the live objects of a type: construction
 * appends, destruction unlinks at any position, and a copy joins as an object of its own. The list
 * ends and the count belong to the type and not to an object, so both tests destroy what they made
 * and finish by checking for a count of zero.
 */
#include "GameSystem/Resources/InstanceCollection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// A second base ahead of the collection, so that the object and its
// collection part do not share an address.
struct SCollectedPadding
{
    virtual ~SCollectedPadding() = default;
    int padding = 0;
};

// With the collection as second base, stepping through the list has to convert the pointer
// properly; reusing the raw address would give a wrong m_id.
class CCollected final : public SCollectedPadding, public CCollection<CCollected>
{
public:
    explicit CCollected(int id) : m_id(id) {}
    int m_id;
};

std::vector<int> CollectedIds()
{
    std::vector<int> ids;
    for (CCollected* object = CCollection<CCollected>::GetFirst(); object; object = object->GetNext())
        ids.push_back(object->m_id);
    return ids;
}
} // namespace

TEST(InstanceCollection, ListFollowsConstructionAndUnlinksOnDestruction)
{
    auto first = std::make_unique<CCollected>(1);
    auto middle = std::make_unique<CCollected>(2);
    auto last = std::make_unique<CCollected>(3);
    EXPECT_EQ(CollectedIds(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(CCollection<CCollected>::GetCount(), 3);

    // Taking out the middle object must join its neighbours in both directions: 1 to 3 and 3 back
    // to 1.
    middle.reset();
    EXPECT_EQ(CollectedIds(), (std::vector<int>{1, 3}));
    EXPECT_EQ(CCollection<CCollected>::GetCount(), 2);
    EXPECT_EQ(first->GetNext(), last.get());
    EXPECT_EQ(last->GetPrevious(), first.get());

    last.reset();
    EXPECT_EQ(CCollection<CCollected>::GetLast(), first.get());
    EXPECT_EQ(first->GetNext(), nullptr);

    // Object 4 is appended behind 1, so removing 1 tests unlinking the head while a successor
    // remains.
    auto later = std::make_unique<CCollected>(4);
    first.reset();
    EXPECT_EQ(CCollection<CCollected>::GetFirst(), later.get());
    EXPECT_EQ(later->GetPrevious(), nullptr);

    later.reset();
    EXPECT_EQ(CCollection<CCollected>::GetFirst(), nullptr);
    EXPECT_EQ(CCollection<CCollected>::GetLast(), nullptr);
    EXPECT_EQ(CCollection<CCollected>::GetCount(), 0);
}

TEST(InstanceCollection, CopyJoinsTheListAsANewObject)
{
    {
        CCollected original(1);
        CCollected copy(original);
        // The copy constructor also copied the id 1, so it is changed to tell the two apart in the
        // list.
        copy.m_id = 2;
        EXPECT_EQ(CollectedIds(), (std::vector<int>{1, 2}));
        copy = original; // assignment keeps each object's place
        EXPECT_EQ(CCollection<CCollected>::GetCount(), 2);
        // Both ids are 1 after the assignment, so the order is checked by address.
        EXPECT_EQ(original.GetNext(), &copy);
    }
    EXPECT_EQ(CCollection<CCollected>::GetCount(), 0);
}
