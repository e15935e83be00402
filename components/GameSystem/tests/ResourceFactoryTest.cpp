/*
 * Checks how class names, file extensions and type ids lead to a resource, using two small
 * resource classes that log each creation request. The fixture declares them under four names
 * before a test and forgets them afterwards. A test that creates something first calls
 * RegisterCreators, then the free function CreateResource, which finds the factory through its
 * singleton rather than through an argument. What reached a class is read from the shared call
 * log, and what went wrong from the captured diagnostics.
 */
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Resources/ResourceLoader.h"

#include "StreamTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct SFactoryCall
{
    std::string className;
    std::string name;
    std::string data;
    int32_t flags = -1; // -1: the class takes no flags
};

// The creation functions are static and cannot see the fixture, so the log is a function-local
// static. It outlives a test, which is why the fixture constructor clears it.
std::vector<SFactoryCall>& FactoryCalls()
{
    static std::vector<SFactoryCall> calls;
    return calls;
}

class CFactoryTexture final : public IResource
{
public:
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data, uint32_t size)
    {
        // The request is logged before the size check, so a refused creation still counts as a
        // call.
        FactoryCalls().push_back({"ITextureBase", name, std::string(static_cast<const char*>(data), size)});
        if (size == 0)
            return {};
        return std::make_shared<CFactoryTexture>();
    }
};

class CFactoryModel final : public IResource
{
public:
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data, uint32_t size,
                                                     int32_t flags)
    {
        // The flags are stored as received. A model created with flags 0 therefore stays distinct
        // from the -1 of a class without flags.
        FactoryCalls().push_back({"CModel", name, std::string(static_cast<const char*>(data), size), flags});
        return std::make_shared<CFactoryModel>();
    }
};
} // namespace

class ResourceFactoryTest : public ::testing::Test
{
protected:
    ResourceFactoryTest()
    {
        FactoryCalls().clear();
        DeclareResourceClass("ITextureBase", &MakeResourceCreator<CFactoryTexture>);
        DeclareResourceClass("CModel", &MakeResourceCreator<CFactoryModel>);
        // This name has a type id, 32, yet the tests expect no creator under that id even though
        // the class is declared.
        DeclareResourceClass("CParticleSystemData", &MakeResourceCreator<CFactoryTexture>);
        // GetTypeId knows no such name, so this declaration must not add to the creator count.
        DeclareResourceClass("CNotAResource", &MakeResourceCreator<CFactoryTexture>);
    }
    ~ResourceFactoryTest() override
    {
        // The list must match the constructor's, or a declaration would leak into later tests.
        for (const char* name : {"ITextureBase", "CModel", "CParticleSystemData", "CNotAResource"})
            ForgetResourceClass(name);
    }

    // Declared before the factory, so it is constructed first and destroyed last.
    CStreamDiagnostics m_diagnostics;
    CResourceFactory m_factory;
};

TEST_F(ResourceFactoryTest, TypeIdsOfClassNamesAreExact)
{
    // Matching is by exact text: a change of case, a trailing space or an empty name gives 0, the
    // id for unknown.
    const std::pair<const char*, int32_t> cases[] = {
        {"IAnimation", 16},
        {"CModel", 3},
        {"ITextureBase", 1},
        {"CParticleSystemData", 32},
        {"CAIPatchResource", 37},
        {"CLocalizedTextResource", 35},
        {"cmodel", 0},
        {"CModel ", 0},
        {"", 0},
        {"CDmf", 0},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(m_factory.GetTypeId(name), id) << name;
}

TEST_F(ResourceFactoryTest, ExtensionSelectsTheType)
{
    // The text after the last dot decides: "a.b.ddsx360" gives 1 while "tree.dds.bak" gives 0.
    // Case counts, and a name that is nothing but an extension is accepted.
    const std::pair<const char*, int32_t> cases[] = {
        {"tree.dds", 1},        {"a.b.ddsx360", 1},    {"deer.rbm", 3},    {"deer.lod", 3},
        {"roads\\x.rds3", 5},   {"world.blx360", 9},   {"e.ee", 13},       {"e.epe", 12},
        {"t.event_trackb", 25}, {"patch.aipatch", 37}, {"fx.psmb", 32},    {"text.csv", 35},
        {"TREE.DDS", 0},        {"tree.Dds", 0},       {"noextension", 0}, {"tree.dds.bak", 0},
        {"trailingdot.", 0},    {".dds", 1},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(CResourceLoader::GetTypeFromExtension(name), id) << name;
}

TEST_F(ResourceFactoryTest, RegistersOnlyDeclaredClassesWithCreatorsAndOncePerId)
{
    m_factory.RegisterCreators();
    // The second call must leave the table as it was; the count below would show duplicates.
    m_factory.RegisterCreators();
    EXPECT_EQ(m_factory.GetCreatorCount(), 2u);
    EXPECT_NE(m_factory.FindCreator(1), nullptr);
    EXPECT_NE(m_factory.FindCreator(3), nullptr);
    // An id without a creator of its own, and a name the factory does not know.
    EXPECT_EQ(m_factory.FindCreator(32), nullptr);
    EXPECT_EQ(m_factory.FindCreator(0), nullptr);
}

TEST_F(ResourceFactoryTest, CreateResourceCallsTheClassAndPassesFlagsOnlyToTheModel)
{
    m_factory.RegisterCreators();
    // Both calls pass flags 2. The texture's creation function has no flags parameter, so its log
    // entry keeps -1 while the model's shows 2.
    EXPECT_TRUE(CreateResource("t.dds", 1, "abc", 3, 2));
    EXPECT_TRUE(CreateResource("m.rbm", 3, "xy", 2, 2));
    ASSERT_EQ(FactoryCalls().size(), 2u);
    EXPECT_EQ(FactoryCalls()[0].className, "ITextureBase");
    EXPECT_EQ(FactoryCalls()[0].name, "t.dds");
    EXPECT_EQ(FactoryCalls()[0].data, "abc");
    EXPECT_EQ(FactoryCalls()[0].flags, -1);
    EXPECT_EQ(FactoryCalls()[1].className, "CModel");
    EXPECT_EQ(FactoryCalls()[1].flags, 2);
    EXPECT_TRUE(m_diagnostics.Lines().empty());
}

TEST_F(ResourceFactoryTest, MissingCreatorOrFailingClassGivesNothing)
{
    m_factory.RegisterCreators();
    for (int32_t id : {0, 4, 11, 14, 32, 5, 99})
        EXPECT_FALSE(CreateResource("x" + std::to_string(id), id, "a", 1, 0)) << id;
    // Seven ids were tried and each failure reports one line, including 32, whose class is
    // declared, and 99.
    EXPECT_EQ(m_diagnostics.Lines().size(), 7u);
    EXPECT_TRUE(m_diagnostics.Contains("Unable to create resource x32\n"));

    // The class refuses: empty, and no diagnostic from the factory.
    m_diagnostics.Clear();
    EXPECT_FALSE(CreateResource("empty.dds", 1, "", 0, 0));
    // The seven failures above reached no class, so the single entry is the refused texture.
    EXPECT_EQ(FactoryCalls().size(), 1u);
    EXPECT_TRUE(m_diagnostics.Lines().empty());
}

TEST(ResourceFactoryLifetime, DestroyingTheFactoryClearsTheSingleton)
{
    CStreamDiagnostics diagnostics;
    {
        CResourceFactory factory;
        EXPECT_EQ(IResourceFactory::GetInstance(), &factory);
    }
    EXPECT_EQ(IResourceFactory::GetInstance(), nullptr);
    // Without a factory, creation fails with the same message as for a missing creator instead of
    // using a dead pointer.
    EXPECT_FALSE(CreateResource("t.dds", 1, "a", 1, 0));
    EXPECT_TRUE(diagnostics.Contains("Unable to create resource t.dds\n"));
}
