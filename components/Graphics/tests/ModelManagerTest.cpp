// The model manager: mesh files, ".lod" lists, the cache and the built-in boxes.
#include "Graphics/ModelManager.h"
#include "Base/PathManager.h"
#include "GameSystem/Resources/ResourceContainer.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Resources/SarcFile.h"
#include "Graphics/LodModel.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderBlockOpen.h"
#include "MeshKind.h"
#include "ModelWriter.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "platform/System/AsyncIo.h"

#include <gtest/gtest.h>

#include <memory>

using namespace NModelSystem;
using namespace NModelTool;

namespace NModelManagerTest
{
// Builds a complete mesh file in memory with one block of the test kind. The extent goes into the
// header bounds, so a test can tell from a loaded model which copy of a file it came from.
std::string MeshFileBytes(uint32_t vertices, float extent = 1.0f)
{
    SModelHeader header;
    for (int axis = 0; axis < 3; ++axis)
    {
        header.boundsMin[axis] = -extent;
        header.boundsMax[axis] = extent;
    }
    const std::vector<uint8_t> bytes =
        WriteModelFile(header, {{MeshKindHash(), WriteMeshBody(MakeMeshBody(vertices))}});
    return std::string(bytes.begin(), bytes.end());
}

// Returns null for an empty slot. Comparing the returned addresses shows whether two models share
// one block or were loaded separately.
NGraphicsEngine::IRenderBlock* FirstBlockInSlot(const CModel& model, int slot)
{
    NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
    return model.GetRenderBlocksInSlot(slot, blocks) > 0 ? blocks[0] : nullptr;
}

// Members are destroyed in reverse order, so the manager goes before the factory and paths it
// works with, and the temporary folder outlives them.
class ModelManagerTest : public ::testing::Test
{
protected:
    // Block types must be registered before a mesh file is read, the test kind included, and the
    // path root is pointed at the temporary folder. The manager is initialised last, with both
    // already in place.
    void SetUp() override
    {
        NGraphicsEngine::CRenderBlockFactory::SetInstance(&factory);
        NGraphicsEngine::RegisterBuiltInRenderBlockTypes(factory);
        ASSERT_TRUE(factory.RegisterType(std::make_unique<CMeshKindType>()));
        CPathManager::SetInstance(&paths);
        paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.Path() + "/");
        for (const char* name : {"a", "b", "c", "d", "e"})
            folder.Write(std::string("Models/") + name + ".rbm", MeshFileBytes(3));
        CModelManager::SetInstance(&manager);
        ASSERT_TRUE(manager.InitializeSystem(nullptr));
    }
    void TearDown() override
    {
        CModelManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
        NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
    }

    NTest::CDiagnostics diagnostics;
    NTest::CTempFolder folder;
    CPathManager paths;
    NGraphicsEngine::CRenderBlockFactory factory;
    CModelManager manager;
};

TEST_F(ModelManagerTest, TheBuiltInBoxesAreTinyOpaqueOpenBoxes)
{
    for (const std::shared_ptr<CModel>& box : {manager.GetPinkBox(), manager.GetGreenBox()})
    {
        ASSERT_NE(box, nullptr);
        EXPECT_FLOAT_EQ(box->boundsMax[0], 0.0001f);
        auto* open = dynamic_cast<NGraphicsEngine::CRenderBlockOpen*>(FirstBlockInSlot(*box, 0));
        // The cast doubles as a type check: any other kind of block gives null and stops the test
        // here.
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->colour[3], 0.0f);
        EXPECT_EQ(open->stateSwitches[NGraphicsEngine::CRenderBlockOpen::E_ALPHA_BLEND], 1);
        EXPECT_EQ(open->stateValues[NGraphicsEngine::CRenderBlockOpen::E_ALPHA_BLEND], 0u);
        EXPECT_EQ(open->stateValues[NGraphicsEngine::CRenderBlockOpen::E_DEPTH_WRITE], 1u);
        EXPECT_EQ(open->addressMode, 1u);
        EXPECT_EQ(open->cameraAttached, 0);
    }
    // The empty model is a real object with no blocks in slot 0, so a LOD step can refer to it
    // without a null case.
    EXPECT_EQ(manager.GetEmptyModel()->GetRenderBlockCountInSlot(0), 0);
    for (uint8_t enabled : manager.lodEnabled)
        EXPECT_EQ(enabled, 1);
}

TEST_F(ModelManagerTest, MeshModelsAreCachedWhileHeldAndReadAgainAfter)
{
    // Flags are 0 and the mesh is still read from disk; lists, in contrast, need FLAG_LOAD for
    // that.
    std::shared_ptr<CModel> held = manager.GetModel("Models\\a.rbm", nullptr, 0, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetRenderBlockCountInSlot(0), 1);
    // The file changes under a held model: the cache answers without reading.
    folder.Write("Models/a.rbm", "junk");
    // Slashes and letter case do not matter to the lookup, and FindModel also accepts the bare
    // file name.
    EXPECT_EQ(manager.GetModel("models/A.rbm", nullptr, 0, 0), held);
    EXPECT_EQ(manager.FindModel("A.RBM"), held);
    // The cache does not keep a model alive. Dropping the last holder forces the next call back to
    // the file, which now holds junk, so the result is null.
    held.reset();
    EXPECT_EQ(manager.GetModel("Models\\a.rbm", nullptr, 0, 0), nullptr);

    // The platform extension and the key: Deer.RBM.bak is deer.rbm.
    folder.Write("Models/Deer/Deer.rbm", MeshFileBytes(3));
    std::shared_ptr<CModel> deer = manager.GetModel("Models\\Deer\\Deer.RBM.bak", nullptr, 0, 0);
    ASSERT_NE(deer, nullptr);
    // The stored name keeps its folders and their case, but ends at the normal extension.
    EXPECT_EQ(deer->GetName(0), "Models\\Deer\\Deer.rbm");
    EXPECT_EQ(manager.FindModel("deer.rbm"), deer);

    // Two names of one key are two models: the full file name is kept.
    std::shared_ptr<CModel> b = manager.GetModel("Models\\b.rbm", nullptr, 0, 0);
    EXPECT_NE(b, deer);
    EXPECT_EQ(manager.FindModel("b.rbm"), b);
}

TEST_F(ModelManagerTest, BadNamesGiveNothingWithTheirMessages)
{
    struct SCase
    {
        const char* name;
        const char* message;
    };
    const SCase cases[] = {
        {"Textures\\crate.dds", "Error: Unknown extension in relative path (Textures\\crate.dds)!"},
        {"Models\\..\\..\\secret.rbm", "leaves the data folders"},
        {"/etc/passwd.rbm", "leaves the data folders"},
        {"C:\\Models\\a.rbm", "leaves the data folders"},
        {"Models\\missing.rbm", "cannot be opened"},
        {"", ""},
    };
    for (const SCase& c : cases)
    {
        diagnostics.Clear();
        // FLAG_LOAD is passed so that a null result comes from the name or the file and not from a
        // missing permission to load.
        EXPECT_EQ(manager.GetModel(c.name, nullptr, 0, CModelManager::FLAG_LOAD), nullptr) << c.name;
        // An empty expected text is found in whatever was printed, so the last row checks just the
        // null result.
        EXPECT_NE(diagnostics.Text().find(c.message), std::string::npos)
            << c.name << ": " << diagnostics.Text();
    }
    EXPECT_NE(diagnostics.Text().find(""), std::string::npos);
    // An instance of a missing model draws the pink box.
    std::unique_ptr<CModelInstance> instance = manager.GetModelInstance("Models\\missing.rbm", 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->model, manager.GetPinkBox());
    EXPECT_NE(diagnostics.Text().find(
                  "Error: GetModelInstance( 'Models\\missing.rbm' ) failed... substituting pink box"),
              std::string::npos);
}

TEST_F(ModelManagerTest, LodListsBuildTheirSteps)
{
    constexpr int32_t kLoadShared = CModelManager::FLAG_LOAD | CModelManager::FLAG_SHARED_LODS;
    // Step kinds: 'm' a mesh file, '-' the empty model, 'p' the pink box.
    struct SCase
    {
        const char* text;
        int32_t flags;
        bool model;
        const char* steps;
        float scale;
        const char* message;
    };
    // A list is five step names and a distance scale, split at spaces, tabs or line breaks, with
    // later words ignored. Names are relative to the Models folder. Too few entries reject the
    // whole list, while a step that fails becomes a pink box and a scale of 0 or infinity falls
    // back to 10.
    const SCase cases[] = {
        {"a.rbm b.rbm\nc.rbm\td.rbm\r\ne.rbm 2.5 ignored", kLoadShared, true, "mmmmm", 2.5f, ""},
        {"a.rbm - - - - 10", kLoadShared, true, "m----", 10.0f, ""},
        {"a.rbm b.rbm c.rbm d.rbm e.rbm", kLoadShared, false, "", 0, "has 5 lines and not 6"},
        {"a.rbm gone.rbm c.rbm d.rbm e.rbm 3", kLoadShared, true, "mpmmm", 3.0f,
         "failed to load lod 1: Models\\gone.rbm... substituting the lod step with a pink box"},
        {"a.rbm b.rbm c.rbm d.rbm e.rbm 0", kLoadShared, true, "mmmmm", 10.0f, "not a positive number"},
        {"a.rbm b.rbm c.rbm d.rbm e.rbm inf", kLoadShared, true, "mmmmm", 10.0f, "not a positive number"},
        {"..\\..\\a.rbm b.rbm c.rbm d.rbm e.rbm 1", kLoadShared, true, "pmmmm", 1.0f,
         "leaves the data folders"},
        {"self.lod - - - - 1", kLoadShared, true, "p----", 1.0f, "names itself"},
        // Without FLAG_LOAD the steps come from the cache only.
        {"a.rbm b.rbm c.rbm d.rbm e.rbm 4", CModelManager::FLAG_SHARED_LODS, true, "ppppp", 4.0f, ""},
    };
    for (const SCase& c : cases)
    {
        diagnostics.Clear();
        folder.Write("Models/Sample/self.lod", c.text);
        const std::string text = c.text;
        // Once from the bytes, once from the file.
        for (bool fromFile : {false, true})
        {
            // Reading the list from disk needs FLAG_LOAD, so this pass adds it to the row's flags.
            // The pass from memory uses the flags as they stand.
            std::shared_ptr<CModel> lod = fromFile ? manager.GetModel("Models\\Sample\\self.lod", nullptr, 0,
                                                                      c.flags | CModelManager::FLAG_LOAD)
                                                   : manager.GetModel("Models\\Sample\\self.lod", text.data(),
                                                                      uint32_t(text.size()), c.flags);
            EXPECT_NE(diagnostics.Text().find(c.message), std::string::npos)
                << c.text << ": " << diagnostics.Text();
            ASSERT_EQ(lod != nullptr, c.model) << c.text;
            // Rows that expect no model end here, after their message has been checked.
            if (!lod)
                continue;
            EXPECT_EQ(lod->kind, kModelLod);
            EXPECT_EQ(lod->lodDistanceScale, c.scale) << c.text;
            EXPECT_EQ(lod->GetLodCount(), 5) << c.text;
            // With FLAG_LOAD added for the file pass, the cache-only row can load its meshes, so
            // its expected steps change from pink boxes to mesh files. Comparing with a
            // std::string compares the characters and not the two pointers.
            const std::string steps = fromFile && c.steps == std::string("ppppp") ? "mmmmm" : c.steps;
            for (int step = 0; step < 5; ++step)
            {
                NGraphicsEngine::IRenderBlock* block = FirstBlockInSlot(*lod, step);
                switch (steps[size_t(step)])
                {
                case 'm':
                    // Step 0 must be a.rbm, step 1 b.rbm and so on, so a row may use 'm' only
                    // where its letters stand in that order.
                    EXPECT_EQ(lod->GetName(step), "Models\\" + std::string(1, char('a' + step)) + ".rbm")
                        << c.text;
                    break;
                case '-':
                    EXPECT_EQ(block, nullptr) << c.text << " " << step;
                    break;
                case 'p':
                    // The step shares the manager's own pink box block, so the addresses are
                    // equal.
                    EXPECT_EQ(block, FirstBlockInSlot(*manager.GetPinkBox(), 0)) << c.text << " " << step;
                    break;
                }
            }
            // The list must not stay held into the next pass, where the cache would answer with it
            // in place of a fresh build.
            lod.reset();
        }
    }
}

TEST_F(ModelManagerTest, UnloadedListsWithoutFlagLoadBecomePinkBoxes)
{
    folder.Write("Models/Sample/crate.lod", "a.rbm - - - - 2");
    // The file exists and is valid; the missing flag alone makes this null. The caller gets
    // nothing, but the name is entered in the cache with the pink box, as FindModel shows below.
    EXPECT_EQ(manager.GetModel("Models\\Sample\\crate.lod", nullptr, 0, 0), nullptr);
    EXPECT_NE(diagnostics.Text().find(
                  "Model needs loading but not supplied FLAG_LOAD, 'Models\\Sample\\crate.lod'"),
              std::string::npos);
    EXPECT_NE(diagnostics.Text().find(
                  "Error: GetModel: could not load model list file from 'Models\\Sample\\crate.lod'"),
              std::string::npos);
    EXPECT_EQ(manager.FindModel("models\\sample\\CRATE.lod"), manager.GetPinkBox());

    // A list already held is returned unchanged without FLAG_LOAD.
    std::shared_ptr<CModel> lod = manager.GetModel(
        "Models\\Sample\\crate.lod", nullptr, 0, CModelManager::FLAG_LOAD | CModelManager::FLAG_SHARED_LODS);
    ASSERT_NE(lod, nullptr);
    // The refused attempt left no trace in the count, and the pink box entry did not block the
    // real load. A later answer from the cache does not raise the count either.
    EXPECT_EQ(lod->loadCount, 1);
    diagnostics.Clear();
    EXPECT_EQ(manager.GetModel("Models\\Sample\\crate.lod", nullptr, 0, 0), lod);
    EXPECT_EQ(lod->loadCount, 1);
    EXPECT_TRUE(diagnostics.Text().empty()) << diagnostics.Text();
    EXPECT_EQ(manager.FindModel("crate.lod"), lod);
}

TEST_F(ModelManagerTest, StreamedModelsAreHeldByTheirContainerAndReadAgainAfterIt)
{
    // The archive's copies are told from the files on disk by their bounds.
    folder.Write("Models/Sample/crate.rbm", MeshFileBytes(3, 2.0f));
    // The list on disk has scale 2 and the one in the archive scale 3, so the scale tells the two
    // lists apart as the bounds do for the meshes.
    folder.Write("Models/Sample/crate_set.lod", "Sample\\crate.rbm - - - - 2");
    CSarcWriter writer;
    std::string error;
    // Name order is load order: the mesh comes before the list that uses it.
    ASSERT_TRUE(writer.Add("Models\\Sample\\crate.rbm", MeshFileBytes(3), error)) << error;
    ASSERT_TRUE(writer.Add("Models\\Sample\\crate_set.lod", "Sample\\crate.rbm - - - - 3", error)) << error;
    std::string archive;
    ASSERT_TRUE(writer.BuildCompressed(archive, 6, error)) << error;
    folder.Write("Locations/camp.flz", archive);

    // The destructor withdraws the resource class even when an ASSERT leaves the test early. Being
    // constructed before the factory, streamer and container, it is destroyed after them.
    struct SDeclared
    {
        SDeclared() { DeclareModelResources(); }
        ~SDeclared() { ForgetResourceClass("CModel"); }
    } declared;
    CResourceFactory resources;
    resources.RegisterCreators();
    CResourceStreamer streamer;
    streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
    TRefPtr<CResourceContainer> container = MakeRef<CResourceContainer>(nullptr, streamer);
    ASSERT_TRUE(container->Load("Locations/camp.fl", 0, 3));
    bool loaded = false;
    // Loading runs in the background and advances through these calls. The alertable sleep lets
    // finished reads be delivered, and the bound on rounds makes a stuck load fail the test and
    // not hang it.
    for (int frame = 0; frame < 20000 && !loaded; ++frame)
    {
        streamer.Update();
        NPlatform::SleepEx(1, true);
        container->Update();
        // The container's state is not enough: the streamer must be idle and the decompressor
        // without a stream before the results are examined.
        loaded = container->GetState() == CResourceContainer::STATE_LOADED && streamer.IsIdle() &&
                 !streamer.GetDecompressor().HasStream();
    }
    ASSERT_TRUE(loaded) << diagnostics.Text();
    EXPECT_EQ(diagnostics.CountContaining("Unable to create resource"), 0u) << diagnostics.Text();

    {
        // The scope matters: the pointers taken here share ownership of the models and have to be
        // gone before Unload, or the cache would still find them.
        const std::vector<std::shared_ptr<IResource>>& held = container->GetLoader()->GetResources();
        ASSERT_EQ(held.size(), 2u);
        const std::shared_ptr<CModel> mesh = std::dynamic_pointer_cast<CModel>(held[0]);
        const std::shared_ptr<CModel> lod = std::dynamic_pointer_cast<CModel>(held[1]);
        ASSERT_TRUE(mesh && lod);
        EXPECT_EQ(mesh->kind, kModelMesh);
        EXPECT_EQ(lod->kind, kModelLod);
        EXPECT_EQ(lod->lodDistanceScale, 3.0f);
        // The same address means that the list took its step from the mesh already streamed in and
        // did not read a second copy from disk.
        EXPECT_EQ(FirstBlockInSlot(*lod, 0), FirstBlockInSlot(*mesh, 0));
        // The cache answers while the container holds them: the files are not read.
        EXPECT_EQ(manager.GetModel("Models\\Sample\\crate.rbm", nullptr, 0, CModelManager::FLAG_LOAD), mesh);
        EXPECT_EQ(mesh->boundsMax[0], 1.0f);
        // Flags of 0 are enough because the list is held; otherwise this call would be refused.
        EXPECT_EQ(manager.GetModel("Models\\Sample\\crate_set.lod", nullptr, 0, 0), lod);
        EXPECT_EQ(lod->lodDistanceScale, 3.0f);
    }

    // The container was the last holder, so unloading empties the cache of both models. The next
    // calls read the disk copies, recognised by bounds of 2 and scale 2.
    container->Unload();
    EXPECT_EQ(manager.FindModel("crate.rbm"), nullptr);
    const std::shared_ptr<CModel> mesh =
        manager.GetModel("Models\\Sample\\crate.rbm", nullptr, 0, CModelManager::FLAG_LOAD);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->boundsMax[0], 2.0f);
    const std::shared_ptr<CModel> lod =
        manager.GetModel("Models\\Sample\\crate_set.lod", nullptr, 0, CModelManager::FLAG_LOAD);
    ASSERT_NE(lod, nullptr);
    EXPECT_EQ(lod->lodDistanceScale, 2.0f);
    // The mesh is still held from above, so the new list finds it in the cache and shares its
    // block, just as it did when streamed.
    EXPECT_EQ(FirstBlockInSlot(*lod, 0), FirstBlockInSlot(*mesh, 0));
}
} // namespace NModelManagerTest
