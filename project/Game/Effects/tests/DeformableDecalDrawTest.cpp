// A bullet hole on the sample crate, cut from the crate's own blocks through
// the crate object as decal target and drawn by a deformable slot in the
// decal pass, read back from the software rasteriser.
#include "Base/Conc.h"
#include "Game/Effects/DecalManager.h"
#include "Game/World/GameObject.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlockDecalDeformable.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"

#include "HeadlessDrawFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace NDeformableDecalDrawTest
{
// A placed object with the sample crate's model, as a rigid object holds it.
class CCrateObject final : public CGameObject
{
public:
    explicit CCrateObject(const CMatrix4f& world)
        : m_world(world), m_model(CModelInstanceHolder::Create("Models\\Sample\\crate.lod", world))
    {
        if (m_model)
            m_model->SetVisible(true);
    }
    IModelInstanceHolder* GetModelInstance() const override { return m_model.get(); }
    bool GetTransform(CMatrix4f& matrix) const override
    {
        matrix = m_world;
        return true;
    }
    CModelInstanceHolder* GetHolder() const { return m_model.get(); }

private:
    CMatrix4f m_world;
    std::unique_ptr<CModelInstanceHolder> m_model;
};

// The crate 4 m ahead of a camera at the origin looking down -z, over black.
class DeformableDecalDrawTest : public HeadlessDrawFixture
{
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    void SetUp() override
    {
        StartEngine(kWidth, kHeight, SampleDataFolder());
        if (HasFatalFailure())
            return;
        m_models = std::make_unique<NModelSystem::CModelManager>();
        NModelSystem::CModelManager::SetInstance(m_models.get());
        ASSERT_TRUE(m_models->InitializeSystem(nullptr));
        CModelInstanceManager::SetInstance(&m_instances);
        NGraphicsEngine::CCamera& camera = m_cameras.GetActiveCamera();
        camera.fov = std::numbers::pi_v<float> / 3.0f;
        camera.SetAspect(float(kWidth) / float(kHeight));
        camera.projectionDirty = true;
        CMatrix4f view;
        CMatrix4f::SetLookAtWorld(CVector3f(0.0f, 0.0f, -1.0f), view, CVector3f(), CVector3f(0.0f, 1.0f, 0.0f));
        camera.SetWorld(view);
        m_cameras.Update();
        m_clear = NGraphicsEngine::CRenderEngine::GetInstance()->CreateRenderPass(0, true);
        m_clear->SetClearColour(true);
        m_clear->SetClearDepth(true);
        m_clear->SetClearColourValue(0.0f, 0.0f, 0.0f, 1.0f);
        m_decals = std::make_unique<CDecalManager>();
        m_decals->Init();
        m_decals->SetEnabled(true);
        m_hole.texture0 = "Textures\\Decals\\Bullet_Hole_Metal_1_DIF.dds";
        m_hole.size[0] = m_hole.size[1] = 0.5f;
        m_hole.size[2] = 0.4f;
        m_hole.lifetime = 30.0f;
        m_hole.randomRotation = false;
        // The LOD list holds its steps weakly: in the game the camp's other
        // crates keep the mesh alive, here the test does.
        m_crateMesh = m_models->GetModel("Models\\Sample\\crate.rbm", nullptr, 0, NModelSystem::CModelManager::FLAG_LOAD);
        ASSERT_NE(m_crateMesh, nullptr);
        CMatrix4f at;
        at.SetTranslation(CVector3f(0.0f, 0.0f, -4.0f));
        m_crate = std::make_shared<CCrateObject>(at);
    }

    void TearDown() override
    {
        m_crate.reset();
        m_decals.reset();
        m_crateMesh.reset();
        if (m_engine)
            for (int frame = 0; frame < 2; ++frame)
            {
                m_engine->EndFrame();
                NModelSystem::CModelInstance::FlipFrame();
            }
        CModelInstanceManager::SetInstance(nullptr);
        NModelSystem::CModelManager::SetInstance(nullptr);
        m_models.reset();
        StopEngine();
    }

    // One frame: the decals' update, the crate and the passes drawn.
    std::vector<uint8_t> DrawFrame()
    {
        m_decals->Update(0.05f);
        NGraphicsEngine::IRenderPass* pass = NGraphicsEngine::CRenderEngine::GetInstance()->GetDefaultRenderPass();
        if (SGameModelInstance* record = m_crate ? m_crate->GetHolder()->GetRecord() : nullptr;
            record && record->instance)
            record->instance->Submit(pass, pass, false, false);
        m_engine->EndFrame();
        const std::vector<uint8_t> rgba = ReadBack();
        NModelSystem::CModelInstance::FlipFrame();
        return rgba;
    }

    static const uint8_t* Pixel(const std::vector<uint8_t>& rgba, int x, int y)
    {
        return &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
    }

    std::unique_ptr<NModelSystem::CModelManager> m_models;
    CModelInstanceManager m_instances;
    NGraphicsEngine::CRenderPass* m_clear = nullptr;
    std::unique_ptr<CDecalManager> m_decals;
    SDecalDescription m_hole;
    std::shared_ptr<NModelSystem::CModel> m_crateMesh;
    std::shared_ptr<CCrateObject> m_crate;
};
} // namespace NDeformableDecalDrawTest
using namespace NDeformableDecalDrawTest;

TEST_F(DeformableDecalDrawTest, AHoleCutFromTheCrateIsDrawnOnIt)
{
    ASSERT_NE(m_crate->GetHolder(), nullptr);
    ASSERT_NE(m_crate->GetHolder()->GetRecord(), nullptr);
    EXPECT_EQ(m_crate->GetDecalTargetFlags(), IDecalTarget::kDecalTargetVisible);
    std::vector<NGraphicsEngine::CRenderBlock*> blocks;
    m_crate->CollectDecalBlocks(blocks);
    ASSERT_FALSE(blocks.empty()) << "the crate's blocks give their vertex streams";
    EXPECT_NE(m_crate->GetDecalDeformTable(), nullptr) << "a rigid model's table";

    const std::vector<uint8_t> bare = DrawFrame();
    const uint8_t* crate = Pixel(bare, kWidth / 2, kHeight / 2);
    ASSERT_GT(int(crate[0]) + crate[1] + crate[2], 150) << "the crate's face fills the middle";

    // Pressed onto the crate's front face (z = -3.5), facing the camera.
    SDecalRecord* hole = m_decals->AddDeformableDecal({0.0f, 0.0f, -3.5f}, {0.0f, 0.0f, 1.0f},
                                                      {1.0f, 0.0f, 0.0f}, m_crate, m_hole);
    ASSERT_NE(hole, nullptr);
    DrawFrame(); // the cut
    EXPECT_EQ(hole->kind, DECAL_DEFORMABLE);
    EXPECT_GT(hole->vertices.size(), 0u) << "cut out of the crate's front face";
    const std::vector<uint8_t> holed = DrawFrame();
    const CDecalManager::SSlot& slot = m_decals->GetSlot(DECAL_DEFORMABLE, hole->slot);
    ASSERT_NE(slot.deformableBlock, nullptr);
    EXPECT_EQ(slot.deformableBlock->triangleCount, uint32_t(hole->vertices.size() / 3));
    // The hole's dark grey (written in sRGB) over the crate's orange.
    const uint8_t* middle = Pixel(holed, kWidth / 2, kHeight / 2);
    EXPECT_GT(int(crate[0]), int(crate[2]) + 40) << "orange crate";
    EXPECT_NEAR(int(middle[0]), int(middle[2]), 8) << "grey hole: " << int(middle[0]) << " " << int(middle[1]) << " "
                                                   << int(middle[2]);
    EXPECT_LT(int(middle[0]), int(crate[0]) - 40);
    // Near the crate's corner (a pixel is 3.4 cm there), beyond the 0.5 m
    // hole, the crate keeps its colour.
    const uint8_t* beside = Pixel(holed, kWidth / 2 + 11, kHeight / 2 + 11);
    const uint8_t* besideBare = Pixel(bare, kWidth / 2 + 11, kHeight / 2 + 11);
    EXPECT_NEAR(int(beside[0]), int(besideBare[0]), 8);

    // Hidden, the crate draws no hole; gone, its hole is freed.
    m_crate->GetHolder()->SetVisible(false);
    DrawFrame();
    EXPECT_EQ(hole->kind, DECAL_DEFORMABLE);
    EXPECT_EQ(slot.deformableBlock->triangleCount, 0u);
    m_crate.reset();
    DrawFrame();
    EXPECT_EQ(hole->kind, DECAL_FREE);
}

// The crate's cuts on the job system's workers: a hole is cut as inline; a
// record reset while its job runs leaves the job its buffer; a crate gone
// while its job runs frees its hole once the job is done.
TEST_F(DeformableDecalDrawTest, CutsOnWorkersOutliveTheirRecordAndTheirCrate)
{
    Conc::Init();
    CDecalManager::RegisterJobTypes();
    const auto settle = [this](const std::function<bool()>& done) {
        for (int frame = 0; frame < 200 && !done(); ++frame)
        {
            DrawFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };

    SDecalRecord* hole = m_decals->AddDeformableDecal({0.0f, 0.0f, -3.5f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f},
                                                      m_crate, m_hole);
    ASSERT_NE(hole, nullptr);
    DrawFrame();
    ASSERT_NE(hole->jobId, Conc::kInvalidJobId) << "cut on a worker";
    ASSERT_TRUE(settle([hole] { return hole->jobId == Conc::kInvalidJobId; }));
    EXPECT_EQ(hole->kind, DECAL_DEFORMABLE);
    EXPECT_GT(hole->vertices.size(), 0u);

    for (int round = 0; round < 8; ++round)
    {
        SDecalRecord* record = m_decals->AddDeformableDecal({0.1f, 0.1f, -3.5f}, {0.0f, 0.0f, 1.0f},
                                                            {1.0f, 0.0f, 0.0f}, m_crate, m_hole);
        ASSERT_NE(record, nullptr);
        DrawFrame();
        ASSERT_NE(record->jobId, Conc::kInvalidJobId);
        m_decals->SetEnabled(false);
        EXPECT_EQ(record->kind, DECAL_FREE);
        m_decals->SetEnabled(true);
    }
    EXPECT_TRUE(settle([this] { return m_decals->GetOrphanedJobCount() == 0; }));

    hole = m_decals->AddDeformableDecal({0.0f, 0.0f, -3.5f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, m_crate,
                                        m_hole);
    ASSERT_NE(hole, nullptr);
    const int32_t serial = hole->serial;
    DrawFrame();
    ASSERT_NE(hole->jobId, Conc::kInvalidJobId);
    m_crate.reset();
    EXPECT_TRUE(settle([hole, serial] { return hole->kind == DECAL_FREE || hole->serial != serial; }));
    EXPECT_EQ(m_decals->GetOrphanedJobCount(), 0u);
    m_decals.reset();
    Conc::Shutdown();
}
