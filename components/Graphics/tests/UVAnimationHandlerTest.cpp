#include "Graphics/UVAnimationHandler.h"
#include "Graphics/MetaAnimateUV.h"
#include "Graphics/ModelInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace uv_animation_test
{
NGraphicsEngine::SUVAnimationStrategy SerieOf(std::vector<uint32_t> indices, int32_t width, int32_t height)
{
    NGraphicsEngine::SUVAnimationStrategy serie;
    serie.type = NGraphicsEngine::EUVStrategy::Serie;
    serie.width = width;
    serie.height = height;
    serie.frequency = 1.0f;
    serie.count = uint32_t(indices.size());
    serie.indices = std::make_shared<const std::vector<uint32_t>>(std::move(indices));
    return serie;
}
} // namespace uv_animation_test
using namespace uv_animation_test;

class UVAnimationHandlerTest : public testing::Test
{
protected:
    void TearDown() override
    {
        handler.Clear();
        for (int i = 0; i < 3; ++i)
        {
            NModelSystem::CModelInstance::ProcessDeleteQueue();
            NModelSystem::CModelInstance::FlipFrame();
        }
    }
    NModelSystem::CMetaAnimateUV* NewMeta() { return NModelSystem::IMetaDataBase::CreateMetaAnimateUV(); }

    NGraphicsEngine::CUVAnimationHandler handler;
};

TEST_F(UVAnimationHandlerTest, SerieStepsThroughItsSharedIndices)
{
    NModelSystem::CMetaAnimateUV* meta = NewMeta();
    NGraphicsEngine::SUVAnimationStrategy serie = SerieOf({3, 10, 7}, 4, 4);
    const uint32_t handle = handler.Register(meta, serie);
    serie.indices.reset(); // the owner lets go; the handler's copy keeps the list
    const struct
    {
        float u;
        float v;
    } cells[] = {{0.5f, 0.5f}, {0.75f, 0.25f}, {0.75f, 0.0f}};
    for (const auto& cell : cells)
    {
        handler.Evaluate(1.01f);
        EXPECT_FLOAT_EQ(meta->offsetU, cell.u);
        EXPECT_FLOAT_EQ(meta->offsetV, cell.v);
    }
    handler.Release(handle);
}

TEST_F(UVAnimationHandlerTest, AnEmptySerieIsNeverStepped)
{
    NModelSystem::CMetaAnimateUV* meta = NewMeta();
    handler.Register(meta, SerieOf({}, 2, 2));
    handler.Evaluate(5.0f);
    EXPECT_FLOAT_EQ(meta->offsetU, 0.0f);
    EXPECT_FLOAT_EQ(meta->scaleU, 0.5f);
}

TEST_F(UVAnimationHandlerTest, ChangesWaitForTheFrameAndRestartTheAnimation)
{
    NModelSystem::CMetaAnimateUV* meta = NewMeta();
    NGraphicsEngine::SUVAnimationStrategy translate;
    translate.type = NGraphicsEngine::EUVStrategy::Translate;
    translate.speed = 1.0f;
    translate.flag = true;
    const uint32_t first = handler.Register(meta, translate);
    handler.Evaluate(0.5f);
    EXPECT_FLOAT_EQ(meta->offsetU, 0.5f);

    handler.UpdateStrategy(first, SerieOf({1}, 2, 1));
    EXPECT_EQ(handler.GetStrategy(first)->type, NGraphicsEngine::EUVStrategy::Translate);
    handler.Update();
    EXPECT_EQ(handler.GetStrategy(first)->type, NGraphicsEngine::EUVStrategy::Serie);

    // A freed handle is the next one handed out, and no queued change follows it.
    handler.UpdateStrategy(first, translate);
    handler.Release(first);
    const uint32_t second = handler.Register(NewMeta(), SerieOf({0}, 1, 1));
    EXPECT_EQ(second, first);
    handler.Update();
    EXPECT_EQ(handler.GetStrategy(second)->type, NGraphicsEngine::EUVStrategy::Serie);
    EXPECT_EQ(handler.GetLiveCount(), 1u);
}
