/*
 * Checks how a factory turns class names and property elements into game objects. Two small test
 * classes are registered for each test, and one of them writes what the factory calls on it to a
 * shared log, so a test can compare both the calls and their order. Elements pass through a
 * creation context, which each test starts with an owner list and a time budget in microseconds;
 * the owner then receives the finished objects and reports each one it removes through a callback
 * into a second shared list. Both lists are global and are emptied, along with the factory's
 * record of reported names, before every test.
 */
#include "Game/World/GameObjectFactory.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/CharacterController.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Global because the factory makes the objects itself, so a test has no instance to hand a log to.
std::vector<std::string> g_factoryLog;

class CTestObject : public CGameObject
{
public:
    const char* GetClassName() const override { return "CTestObject"; }
    // Replaces the base's reading without calling it. An element whose "value" is 42 logs
    // "properties 42", which shows that this very element reached the object.
    void SetProperties(const CPropertyContainer& container) override
    {
        int32_t value = 0;
        container.GetInt(MakeKeyFromString("value"), value);
        g_factoryLog.push_back("properties " + std::to_string(value));
    }
    // Creates no children; the entry only marks where the call falls in relation to SetProperties.
    void LoadChildren(const CPropertyContainer&) override { g_factoryLog.push_back("children"); }
};

class COtherObject : public CGameObject
{
public:
    const char* GetClassName() const override { return "COtherObject"; }
};

class CTestController : public NCharacterSystem::CCharacterController
{
};

class CTestControllerCreator : public ICharacterControllerCreator
{
public:
    std::shared_ptr<CRtti> Create() override { return std::make_shared<CTestController>(); }
};

std::vector<std::string> g_removed;
// Takes the class name while the object still exists, since the list keeps a string and not a
// reference.
void RecordRemoval(IWorldObject& object) { g_removed.push_back(object.GetClassName()); }

class GameObjectFactoryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_factoryLog.clear();
        g_removed.clear();
        // A missing class is reported once per name, and that record is static. Without the reset,
        // a name used up by an earlier test in the same process would print nothing here.
        IGameObjectFactory::ResetReportedNames();
        m_factory.Register<CTestObject>("CTestObject");
        m_factory.Register<COtherObject>("COtherObject");
    }

    // A null className leaves the "_class" key out altogether, which is a different case from a
    // key with a value of another type.
    static CPropertyContainer Element(const char* className, int32_t value)
    {
        CPropertyContainer element;
        if (className)
            element.SetString(MakeKeyFromString("_class"), className);
        element.SetInt(MakeKeyFromString("value"), value);
        return element;
    }

    // Constructed before SetUp runs, so the "Creator added" lines printed by the registrations
    // there are already captured.
    NTest::CDiagnostics m_diagnostics;
    CGameObjectFactory m_factory;
};

TEST_F(GameObjectFactoryTest, KnownClassIsCreatedWithItsSelfPointer)
{
    EXPECT_TRUE(m_factory.IsClassRegistered("CTestObject"));
    const std::shared_ptr<IWorldObject> object = m_factory.CreateObject("CTestObject");
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetClassName(), "CTestObject");
    EXPECT_EQ(object->GetSelfPointer(), object);
    // The expected text stops before the number, because the size of the class depends on the
    // platform and build.
    EXPECT_NE(m_diagnostics.Text().find("Creator added: CTestObject (mem size: "), std::string::npos);
}

TEST_F(GameObjectFactoryTest, UnknownClassIsEmptyAndReportedOncePerName)
{
    EXPECT_FALSE(m_factory.IsClassRegistered("CMissing"));
    EXPECT_EQ(m_factory.CreateObject("CMissing"), nullptr);
    EXPECT_EQ(m_factory.CreateObject("CMissing"), nullptr);
    EXPECT_EQ(m_factory.CreateObject("CAlsoMissing"), nullptr);
    // Cuts off the registration lines in front and compares everything from the first "!!!" to the
    // end. A second line for the repeated CMissing request would therefore fail the comparison.
    EXPECT_EQ(m_diagnostics.Text().substr(m_diagnostics.Text().find("!!!")),
              "!!! IGameObjectFactory could not create class CMissing !!!\n"
              "!!! IGameObjectFactory could not create class CAlsoMissing !!!\n");
}

TEST_F(GameObjectFactoryTest, SecondRegistrationOfANameReplacesTheFirst)
{
    m_factory.Register<COtherObject>("CTestObject");
    const std::shared_ptr<IWorldObject> object = m_factory.CreateObject("CTestObject");
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetClassName(), "COtherObject");
    m_factory.Register<CTestObject>("CAardvark");
    // The names come back sorted and not in the order of registration: CAardvark was added last
    // and stands first. CTestObject was registered twice and is listed once.
    EXPECT_EQ(m_factory.GetRegisteredClassNames(),
              (std::vector<std::string>{"CAardvark", "COtherObject", "CTestObject"}));
    for (const char* name : {"CAardvark", "COtherObject", "CTestObject"})
        EXPECT_TRUE(m_factory.IsClassRegistered(name)) << name;
    // A longer name that merely starts with a registered one must not match.
    EXPECT_FALSE(m_factory.IsClassRegistered("CTestObjectX"));
}

TEST_F(GameObjectFactoryTest, CharacterControllersByName)
{
    m_factory.RegisterControllerCreator("fps", std::make_unique<CTestControllerCreator>());
    // The creator hands out the controller as a CRtti pointer, so the cast is what shows that the
    // registered creator made it.
    EXPECT_NE(std::dynamic_pointer_cast<CTestController>(m_factory.CreateCharacterController("fps")),
              nullptr);
    EXPECT_EQ(m_factory.CreateCharacterController("animal"), nullptr);
    EXPECT_NE(m_diagnostics.Text().find("!!! IGameObjectFactory could not create character controller.\n"),
              std::string::npos);
}

TEST_F(GameObjectFactoryTest, ElementsWithoutAStringClassCreateNothing)
{
    CCreatedObjectList owner(&RecordRemoval);
    CObjectCreationContext context;
    // The budget is in microseconds: 1000000 is one second, enough that time plays no part in this
    // test.
    context.Start(&owner, 1000000);
    CPropertyContainer numeric = Element(nullptr, 1);
    // The key exists here but holds a number, which counts as having no class name.
    numeric.SetInt(MakeKeyFromString("_class"), 5);
    const CPropertyContainer cases[] = {Element(nullptr, 1), numeric, Element("CMissing", 1)};
    for (const CPropertyContainer& element : cases)
        EXPECT_FALSE(m_factory.CreateObjectFromProperties(context, element));
    EXPECT_EQ(owner.GetCount(), 0u);
    EXPECT_EQ(context.GetCreatedCount(), 0);
    // An empty log shows that no object got as far as reading its properties.
    EXPECT_TRUE(g_factoryLog.empty());
}

TEST_F(GameObjectFactoryTest, ElementIsReadThenHandedToTheOwner)
{
    CCreatedObjectList owner(&RecordRemoval);
    CObjectCreationContext context;
    context.Start(&owner, 1000000);
    ASSERT_TRUE(m_factory.CreateObjectFromProperties(context, Element("CTestObject", 42)));
    EXPECT_EQ(g_factoryLog, (std::vector<std::string>{"properties 42", "children"}));
    ASSERT_EQ(owner.GetCount(), 1u);
    EXPECT_EQ(owner.GetObjects()[0]->GetSelfPointer(), owner.GetObjects()[0]);
    EXPECT_EQ(context.GetCreatedCount(), 1);
    EXPECT_FALSE(context.IsBudgetExhausted());

    // Without an owner the object is released once read.
    CObjectCreationContext ownerless;
    ownerless.Start(nullptr, 1000000);
    // The call succeeds and is counted although nobody keeps the object.
    EXPECT_TRUE(m_factory.CreateObjectFromProperties(ownerless, Element("CTestObject", 1)));
    EXPECT_EQ(ownerless.GetCreatedCount(), 1);
}

TEST_F(GameObjectFactoryTest, BudgetIsTestedAfterEveryElement)
{
    // Every counter read advances the clock by one millisecond.
    NTest::CFakeTime time;
    time.SetTickStep(1000);
    CCreatedObjectList owner(&RecordRemoval);
    CObjectCreationContext context;
    // 1.5 ms: the first element leaves budget, the second exhausts it.
    context.Start(&owner, 1500);
    // One clock reading at the start and one after the element make 1 ms used of 1.5 ms. The next
    // element brings it to 2 ms.
    EXPECT_TRUE(m_factory.CreateObjectFromProperties(context, Element("CTestObject", 1)));
    EXPECT_FALSE(context.IsBudgetExhausted());
    // False here means that no object was made, as the class is unknown. The time is tested for
    // such an element too, so exhaustion has to be asked of the context and not read from this
    // result.
    EXPECT_FALSE(m_factory.CreateObjectFromProperties(context, Element("CMissing", 2)));
    EXPECT_TRUE(context.IsBudgetExhausted());
    // The next frame starts afresh.
    context.Start(&owner, 1500);
    EXPECT_FALSE(context.IsBudgetExhausted());
    // Start also sets the count back; the frame before had created one object.
    EXPECT_EQ(context.GetCreatedCount(), 0);
}

TEST_F(GameObjectFactoryTest, CreatedObjectsLeaveTheWorldLastFirst)
{
    CCreatedObjectList owner(&RecordRemoval);
    CObjectCreationContext context;
    context.Start(&owner, 1000000);
    for (const char* name : {"CTestObject", "COtherObject", "CTestObject"})
        m_factory.CreateObjectFromProperties(context, Element(name, 0));
    // A weak pointer, so that the test does not keep the object alive itself; it expires once the
    // list gives up the last strong reference.
    const std::weak_ptr<IWorldObject> last = owner.GetObjects().back();
    owner.RemoveLast();
    EXPECT_TRUE(last.expired());
    owner.RemoveAll();
    EXPECT_EQ(owner.GetCount(), 0u);
    // Three entries for three objects: RemoveLast reports through the callback just as RemoveAll
    // does.
    EXPECT_EQ(g_removed, (std::vector<std::string>{"CTestObject", "COtherObject", "CTestObject"}));
}
} // namespace
