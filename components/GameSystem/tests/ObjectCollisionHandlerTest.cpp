/*
 * Feeds hand-built contacts to a collision handler and compares the text lines it causes with
 * expected ones. The handler gets two function pointers, one that tells characters apart and one
 * that receives each operation; the second writes into a log shared by the tests, which the
 * fixture empties before each test. A contact's kinds select the operation and the value passed
 * on, and each side sees the contact from its own end, with bodies swapped and the normal reversed
 * for B. The last test covers the shared instance instead.
 */
#include "GameSystem/World/ObjectCollisionHandler.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// The test's stand-in for a world object.
class IPfxGameObject
{
public:
    explicit IPfxGameObject(const char* name, bool character = false) : m_name(name), m_character(character)
    {
    }
    const char* m_name;
    bool m_character;
};

namespace
{
// Global because the handler calls a plain function pointer, which cannot carry a fixture with it.
std::vector<std::string> g_collisionLog;

bool IsTestCharacter(IPfxGameObject& object) { return object.m_character; }

void RecordCollision(IPfxGameObject& object, int operation, const SCollisionEvent& event, float value)
{
    std::ostringstream line;
    // Adding 0.0f turns the negative zeros of a reversed normal into plain zeros; otherwise B's
    // lines would read -0 where the tests expect 0.
    line << object.m_name << " op" << operation << " value " << value << " point " << event.point[0] << ","
         << event.point[1] << "," << event.point[2] << " normal " << event.normal[0] + 0.0f << ","
         << event.normal[1] + 0.0f << "," << event.normal[2] + 0.0f << " own " << event.ownBody << " other "
         << event.otherBody << " with " << (event.other ? event.other->m_name : "-");
    g_collisionLog.push_back(line.str());
}

class ObjectCollisionHandlerTest : public testing::Test
{
protected:
    void SetUp() override { g_collisionLog.clear(); }

    static SPfxContact Contact(IPfxGameObject* a, IPfxGameObject* b, int kindA, int kindB)
    {
        SPfxContact contact;
        contact.objectA = a;
        contact.objectB = b;
        // Made-up addresses: the recorder prints them and never follows them, so a line shows
        // which body was passed as own and which as other.
        contact.bodyA = reinterpret_cast<void*>(0xA0);
        contact.bodyB = reinterpret_cast<void*>(0xB0);
        contact.point[0] = 1.0f;
        contact.point[1] = 2.0f;
        contact.point[2] = 3.0f;
        contact.normal[1] = 1.0f;
        // The fourth normal component is the distance along the normal; it matters when A is
        // missing.
        contact.normal[3] = 0.5f;
        contact.speed = 10.0f;
        contact.kindA = kindA;
        contact.kindB = kindB;
        contact.value2 = 20.0f;
        contact.value4A = 40.0f;
        contact.value4B = 44.0f;
        return contact;
    }

    IPfxGameObject m_rock{"rock"};
    IPfxGameObject m_tree{"tree"};
    IPfxGameObject m_deer{"deer", true};
    CObjectCollisionHandler m_handler{{&IsTestCharacter, &RecordCollision}};
};

TEST_F(ObjectCollisionHandlerTest, EachKindCallsItsOperationOnBothSides)
{
    // Kind 1 gives op0 with the speed, kind 2 op1 with value2, and kind 4 op2 with the side's own
    // value4, so two kinds of 4 yield 40 for A and 44 for B.
    const struct
    {
        int kindA, kindB;
        std::vector<std::string> log;
        bool handled;
    } cases[] = {
        {1,
         2,
         {"rock op0 value 10 point 1,2,3 normal 0,1,0 own 0xa0 other 0xb0 with tree",
          "tree op1 value 20 point 1,2,3 normal 0,-1,0 own 0xb0 other 0xa0 with rock"},
         true},
        {4,
         4,
         {"rock op2 value 40 point 1,2,3 normal 0,1,0 own 0xa0 other 0xb0 with tree",
          "tree op2 value 44 point 1,2,3 normal 0,-1,0 own 0xb0 other 0xa0 with rock"},
         true},
        {2, 0, {"rock op1 value 20 point 1,2,3 normal 0,1,0 own 0xa0 other 0xb0 with tree"}, true},
        // A kind without an operation stops the contact, B included.
        {3, 1, {}, false},
        {0, 1, {}, false},
    };
    for (const auto& c : cases)
    {
        g_collisionLog.clear();
        m_handler.HandleCollision(Contact(&m_rock, &m_tree, c.kindA, c.kindB));
        EXPECT_EQ(g_collisionLog, c.log) << c.kindA << " " << c.kindB;
        EXPECT_EQ(m_handler.IsHandled(), c.handled) << c.kindA << " " << c.kindB;
    }
}

TEST_F(ObjectCollisionHandlerTest, NoKindsOrNoObjectsLeaveEverythingAlone)
{
    // Sets the handled flag first, so the last check can tell an untouched flag from one reset to
    // false.
    m_handler.HandleCollision(Contact(&m_rock, &m_tree, 1, 1));
    ASSERT_TRUE(m_handler.IsHandled());
    g_collisionLog.clear();
    m_handler.HandleCollision(Contact(&m_rock, &m_tree, 0, 0));
    m_handler.HandleCollision(Contact(nullptr, nullptr, 1, 1));
    EXPECT_TRUE(g_collisionLog.empty());
    EXPECT_TRUE(m_handler.IsHandled()); // untouched
}

TEST_F(ObjectCollisionHandlerTest, MissingAIsTheExchangedContactWithTheNormalReversed)
{
    // With A null, the point moves by normal times distance: y becomes 2 + 1 * 0.5 = 2.5.
    m_handler.HandleCollision(Contact(nullptr, &m_tree, 0, 4));
    const std::vector<std::string> fromB = g_collisionLog;

    g_collisionLog.clear();
    SPfxContact exchanged = Contact(&m_tree, nullptr, 4, 0);
    std::swap(exchanged.bodyA, exchanged.bodyB);
    std::swap(exchanged.value4A, exchanged.value4B);
    exchanged.point[1] += 0.5f; // moved along the normal by the distance
    exchanged.normal[1] = -1.0f;
    m_handler.HandleCollision(exchanged);
    EXPECT_EQ(fromB, g_collisionLog);
    EXPECT_EQ(fromB, (std::vector<std::string>{
                         "tree op2 value 44 point 1,2.5,3 normal 0,-1,0 own 0xb0 other 0xa0 with -"}));
}

TEST_F(ObjectCollisionHandlerTest, CharacterAOnlyTellsB)
{
    // The deer's own kind 4 yields no line, and the rock gets op0 with the speed 10 although its
    // kind 2 would otherwise mean op1 with 20.
    m_handler.HandleCollision(Contact(&m_deer, &m_rock, 4, 2));
    EXPECT_EQ(g_collisionLog,
              (std::vector<std::string>{
                  "rock op0 value 10 point 1,2,3 normal 0,-1,0 own 0xb0 other 0xa0 with deer"}));
}

TEST(ObjectCollisionHandlerInstanceTest, CreatedOnceAndKept)
{
    CObjectCollisionHandler::CreateInstance({});
    CObjectCollisionHandler* first = CObjectCollisionHandler::GetInstance();
    ASSERT_NE(first, nullptr);
    // A second call with different callbacks must leave the pointer as it was.
    CObjectCollisionHandler::CreateInstance({&IsTestCharacter, &RecordCollision});
    EXPECT_EQ(CObjectCollisionHandler::GetInstance(), first);
}
} // namespace
