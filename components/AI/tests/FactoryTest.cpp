/*
 * Checks registration, lookup and creation through the AI factory, which maps interned keys to
 * shared factory objects. CTestMaker makes a new product at each call, persistent or plain, while
 * CTestEntry relies on the inherited Create and is handed out as itself. A persistent product
 * knows the factory object that made it without keeping it alive, and saving the product writes
 * that factory object's key. Objects come from the object pool, so the fixture starts the pools
 * before each test and shuts them down afterwards.
 */
#include "AI/Factory.h"
#include "AI/AIFactoryObject.h"
#include "AI/AISystem.h"
#include "Base/PropertyContainer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NVumAI;

namespace
{
// A product that is persistent: it learns its maker.
class CTestProduct : public CAIPersistentObject
{
    RTTI_CLASS_IDENTITY("CTestProduct", CAIPersistentObject)
};

// A plain product that is no persistent object.
class CTestPlain : public CAIFactoryObject
{
    RTTI_CLASS_IDENTITY("CTestPlain", CAIFactoryObject)
};

// Makes products under a key of its choice.
class CTestMaker : public CAIFactoryObject
{
    RTTI_CLASS_IDENTITY("CTestMaker", CAIFactoryObject)

public:
    CTestMaker(const char* key, bool persistent) : m_key(key), m_persistent(persistent) {}
    // The result may be null when the pool is exhausted, since it passes on what NewFactoryObject
    // returns.
    std::shared_ptr<CRtti> Create() override
    {
        // Two returns are needed: the pointers have unrelated types that convert to the return
        // type but not to each other, so a conditional expression would not compile.
        if (m_persistent)
            return NewFactoryObject<CTestProduct>();
        return NewFactoryObject<CTestPlain>();
    }
    // Replaces the inherited key, which is the class name, so that several makers can be
    // registered side by side.
    TFactoryKey GetFactoryKey() const override { return m_key; }

private:
    TFactoryKey m_key;
    bool m_persistent;
};

// Itself the thing wanted, under its own class name.
class CTestEntry : public CExposedPersistentObject
{
    RTTI_CLASS_IDENTITY("CTestEntry", CExposedPersistentObject)
};

// Keeps the factory's iteration order and returns texts, so a failed comparison is readable.
std::vector<std::string> KeysOf(const CAIFactory& factory)
{
    std::vector<std::string> keys;
    for (const auto& entry : factory)
        keys.push_back(entry.key.GetText());
    return keys;
}

std::string SavedFactoryKey(const CAIPersistentObject& object)
{
    CPropertyContainer saved;
    object.SaveProperties(saved);
    // Stays in place when the container holds no factory key, which lets callers tell "not saved"
    // from any saved key.
    std::string text = "<none>";
    saved.GetString(CPropertyContainer::MakeKey("_factory_key"), text);
    return text;
}
} // namespace

class AIFactory : public ::testing::Test
{
protected:
    void SetUp() override { MemStartup(); }
    void TearDown() override { MemShutdown(); }
};

TEST_F(AIFactory, KindTestsFollowTheClassChain)
{
    std::shared_ptr<CTestEntry> entry = NewFactoryObject<CTestEntry>();
    ASSERT_TRUE(entry);
    // The list runs from the object's own class up to the root, and each step must answer to its
    // name.
    for (const char* kind :
         {"CTestEntry", "CExposedPersistentObject", "CAIPersistentObject", "CAIFactoryObject", "CRtti"})
        EXPECT_TRUE(entry->IsKindOf(CRtti::TClassId(kind))) << kind;
    EXPECT_FALSE(entry->IsKindOf(CRtti::TClassId("CTestMaker")));
    EXPECT_EQ(entry->GetFactoryKey(), TFactoryKey("CTestEntry"));
    EXPECT_TRUE(MemOwns(entry.get(), EMemPool::Object));
}

TEST_F(AIFactory, ASecondRegistrationReleasesTheFirst)
{
    CAIFactory factory;
    auto first = NewFactoryObject<CTestMaker>("Maker", true);
    // A weak pointer lets the test see the maker die without being one of its owners.
    std::weak_ptr<CAIFactoryObject> firstWatch = first;
    ASSERT_TRUE(CAISystem::RegisterSharedFactoryObject(factory, first));
    // From here on the factory's entry is all that keeps the first maker alive.
    first.reset();
    ASSERT_FALSE(firstWatch.expired());

    ASSERT_TRUE(CAISystem::RegisterFactoryObject(factory, new CTestMaker("Maker", false)));
    EXPECT_TRUE(firstWatch.expired());
    EXPECT_EQ(factory.GetSize(), 1u);
    // The first maker gave persistent products and the second gives plain ones, so the product's
    // type tells which maker answered.
    EXPECT_FALSE(CreateFromFactory(factory, TFactoryKey("Maker"))->IsKindOf(CTestProduct::StaticClassId()));
    // The factory's entry is the only owner.
    EXPECT_EQ(factory.Find(TFactoryKey("Maker")).use_count(), 2);
}

TEST_F(AIFactory, IterationFollowsInterningOrder)
{
    // Interned in this order before registration, whatever the alphabet says.
    const TFactoryKey zeta("zeta"), alpha("alpha"), middle("middle");
    CAIFactory factory;
    // Registration runs alphabetically, so the expected order below can come from the interned ids
    // and from nothing else.
    for (const char* key : {"alpha", "middle", "zeta"})
        CAISystem::RegisterFactoryObject(factory, new CTestMaker(key, true));
    EXPECT_EQ(KeysOf(factory), (std::vector<std::string>{"zeta", "alpha", "middle"}));
    EXPECT_TRUE(factory.Contains(middle));
    EXPECT_FALSE(factory.Contains(TFactoryKey("absent")));
}

TEST_F(AIFactory, CreateFromFactoryHandsOutProductsAndEntries)
{
    CAIFactory factory;
    CAISystem::RegisterFactoryObject(factory, new CTestMaker("PersistentMaker", true));
    CAISystem::RegisterFactoryObject(factory, new CTestMaker("PlainMaker", false));
    CAISystem::RegisterFactoryObject(factory, new CTestEntry);

    EXPECT_FALSE(CreateFromFactory(factory, TFactoryKey("NotRegistered")));

    // An entry that is itself the thing wanted comes back as itself.
    auto entry = CreateFromFactory(factory, TFactoryKey("CTestEntry"));
    EXPECT_EQ(entry, factory.Find(TFactoryKey("CTestEntry")));

    auto product = CreateFromFactory(factory, TFactoryKey("PersistentMaker"));
    // The kind must be established first, because the static_cast that follows does not check it.
    ASSERT_TRUE(product && product->IsKindOf(CAIPersistentObject::StaticClassId()));
    auto& persistent = static_cast<CAIPersistentObject&>(*product);
    EXPECT_EQ(persistent.GetFactory(), factory.Find(TFactoryKey("PersistentMaker")));
    // The saved object names its factory's key, not its own.
    EXPECT_EQ(SavedFactoryKey(persistent), "PersistentMaker");
    // This container uses another kind of key, so the same name has to be made into a key again
    // with its own MakeKey.
    CPropertyContainerIdString exposed;
    persistent.SaveExposedProperties(exposed);
    std::string exposedKey;
    EXPECT_TRUE(exposed.GetString(CPropertyContainerIdString::MakeKey("_factory_key"), exposedKey));
    EXPECT_EQ(exposedKey, "PersistentMaker");

    auto plain = CreateFromFactory(factory, TFactoryKey("PlainMaker"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->IsKindOf(CAIPersistentObject::StaticClassId()));
}

TEST_F(AIFactory, NoFactoryKeyIsSavedOnceTheFactoryObjectIsGone)
{
    // Declared outside the block so that the product outlives the factory and its maker.
    std::shared_ptr<CRtti> product;
    {
        CAIFactory factory;
        CAISystem::RegisterFactoryObject(factory, new CTestMaker("Gone", true));
        product = CreateFromFactory(factory, TFactoryKey("Gone"));
        ASSERT_EQ(SavedFactoryKey(static_cast<CAIPersistentObject&>(*product)), "Gone");
    }
    EXPECT_EQ(SavedFactoryKey(static_cast<CAIPersistentObject&>(*product)), "<none>");
    // Nor for an object no factory made.
    auto loose = NewFactoryObject<CTestProduct>();
    EXPECT_EQ(SavedFactoryKey(*loose), "<none>");
}

// The base Create returns the object that SetSelf was given. A fresh object has not been told its
// own shared pointer, so it returns null.
TEST_F(AIFactory, TheBaseCreateNeedsALiveSelf)
{
    auto entry = NewFactoryObject<CTestEntry>();
    EXPECT_FALSE(entry->Create());
    entry->SetSelf(entry);
    EXPECT_EQ(entry->Create(), entry);
}

TEST_F(AIFactory, AnExhaustedObjectPoolMakesNoObject)
{
    std::vector<void*> filler;
    // Large blocks use up most of the pool quickly; the 16-byte loop then takes the remains, so
    // that not even a small object fits.
    while (void* block = MemAlloc(4096))
        filler.push_back(block);
    while (void* block = MemAlloc(16))
        filler.push_back(block);

    CAIFactory factory;
    EXPECT_FALSE(NewFactoryObject<CTestEntry>());
    // With the pool drained there is no object to register, and the factory must refuse without
    // adding an empty entry, as the size check confirms.
    EXPECT_FALSE(CAISystem::RegisterFactoryObject(factory, new CTestEntry));
    EXPECT_FALSE(CAISystem::RegisterSharedFactoryObject(factory, nullptr));
    EXPECT_EQ(factory.GetSize(), 0u);
    for (void* block : filler)
        MemFree(block, EMemPool::Object);

    // The maker is created while there is room and the pool is drained afterwards, so the failure
    // below comes from the product and not from the registration.
    CAISystem::RegisterFactoryObject(factory, new CTestMaker("Maker", true));
    filler.clear();
    while (void* block = MemAlloc(16))
        filler.push_back(block);
    EXPECT_FALSE(CreateFromFactory(factory, TFactoryKey("Maker")));
    // The blocks go back before TearDown shuts the pools down.
    for (void* block : filler)
        MemFree(block, EMemPool::Object);
}
