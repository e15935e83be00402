/*
 * Sets up and feeds the two gradient layers of the sky. The constructor makes a pass, type, block
 * and instance for each layer, and Update queues the instances and writes the hour, light and fog
 * values into the blocks. Without an engine there are no passes, so nothing is queued, but the
 * blocks still exist and take values. On destruction, ownership goes to the engine's release
 * queues when there is an engine; otherwise the holder frees the blocks and matrices itself.
 */
#include "System/SkyHolder.h"

#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "System/DayParameters.h"
#include "System/Landscape/WaterPatchManager.h"
#include "System/SkyGradientBlocks.h"

namespace
{
using namespace NGraphicsEngine;

constexpr int kSkyStateZWrite = 0;
constexpr int kSkyStateBlending = 3;

CRenderPass* MakeSkyPass(IRenderEngine* engine, int32_t id)
{
    if (!engine)
        return nullptr;
    CRenderPass* pass = engine->CreateRenderPass(id, true);
    pass->SetEnabled(true);
    // Blended, and the depth kept for what stands in front of the sky.
    pass->SetState(kSkyStateBlending, 1);
    pass->SetState(kSkyStateZWrite, 0);
    // The sea mirrors the sky and its fog.
    CWaterPatchManager::AddReflectedPass(pass);
    return pass;
}

// Registered with the factory when there is one; kept by the holder otherwise.
IRenderBlockType* AdoptSkyKind(std::unique_ptr<IRenderBlockType> type, std::unique_ptr<IRenderBlockType>& own)
{
    // Taken before the move, which empties the unique_ptr. If the engine refuses the type, null is
    // returned so that nobody keeps a pointer to an object no longer owned here.
    IRenderBlockType* raw = type.get();
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (engine && CRenderBlockFactory::GetInstance())
        return engine->RegisterRenderBlockType(std::move(type)) ? raw : nullptr;
    own = std::move(type);
    return raw;
}

CRenderBlockInstance* MakeSkyInstance(IRenderBlock* block, SRenderInstanceData* data)
{
    CRenderBlockInstance* instance = CRenderBlockInstance::Create();
    if (!instance)
        return nullptr;
    // The instance gets plain pointers, so the holder has to keep the block and matrices alive for
    // as long as the instance may be used.
    instance->SetRenderBlock(block);
    instance->SetRenderData(data);
    return instance;
}

void QueueSkyInstance(CRenderPass* pass, CRenderBlockInstance* instance)
{
    if (pass && instance)
        pass->AddInstanceToPass(instance);
}

template <class T> void ReleaseSkyBlock(IRenderEngine* engine, std::unique_ptr<T>& block)
{
    if (engine)
        engine->QueueRenderBlockRelease(block.release());
    // After release() the pointer is already empty and this does nothing; without an engine it
    // deletes the block on the spot.
    block.reset();
}

void ReleaseSkyMatrices(IRenderEngine* engine, std::shared_ptr<SRenderInstanceData>& data)
{
    if (!engine)
        return;
    std::shared_ptr<void> held = std::move(data);
    engine->QueueSharedRelease(held);
}
} // namespace

CSkyHolder::CSkyHolder()
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    m_skyPass = MakeSkyPass(engine, kSkyPassId);
    m_fogPass = MakeSkyPass(engine, kFogPassId);
    // The blocks report their type through the pointer that the type constructors fill, so the
    // types are made before the blocks.
    RegisterKinds();
    m_skyMatrices = std::make_shared<SRenderInstanceData>();
    m_fogMatrices = std::make_shared<SRenderInstanceData>();
    m_skyBlock = std::make_unique<CRenderBlockSkyGradient>();
    m_fogBlock = std::make_unique<CRenderBlockFogGradient>();
    m_skyInstance = MakeSkyInstance(m_skyBlock.get(), m_skyMatrices.get());
    m_fogInstance = MakeSkyInstance(m_fogBlock.get(), m_fogMatrices.get());
}

void CSkyHolder::RegisterKinds()
{
    m_skyType =
        AdoptSkyKind(std::make_unique<CRenderBlockSkyGradient::CRenderBlockTypeSkyGradient>(), m_ownSkyType);
    m_fogType =
        AdoptSkyKind(std::make_unique<CRenderBlockFogGradient::CRenderBlockTypeFogGradient>(), m_ownFogType);
}

CSkyHolder::~CSkyHolder()
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    for (CRenderPass* pass : {m_skyPass, m_fogPass})
    {
        CWaterPatchManager::RemoveReflectedPass(pass);
        if (pass)
            pass->SetEnabled(false);
    }
    // Users go before what they use: instances first, then the blocks and matrices they point to,
    // and last the types whose declarations the blocks draw with.
    for (CRenderBlockInstance* instance : {m_skyInstance, m_fogInstance})
        if (instance)
            QueueInstanceRelease(instance);
    ReleaseSkyBlock(engine, m_skyBlock);
    ReleaseSkyBlock(engine, m_fogBlock);
    ReleaseSkyMatrices(engine, m_skyMatrices);
    ReleaseSkyMatrices(engine, m_fogMatrices);
    // A type held in m_ownSkyType or m_ownFogType was never registered and is freed with its
    // member, so only types the engine took are unregistered.
    if (engine)
        for (IRenderBlockType* type : {m_skyType, m_fogType})
            if (type && type != m_ownSkyType.get() && type != m_ownFogType.get())
                engine->UnregisterRenderBlockType(type);
}

void CSkyHolder::SetEnabled(bool on)
{
    for (CRenderPass* pass : {m_skyPass, m_fogPass})
        if (pass)
            pass->SetEnabled(on);
}

void CSkyHolder::Update(float hours, float overcast, const CVector3f& light, const SDayParameters* day)
{
    // The instances refer to the blocks by pointer, so the fields written below belong to what is
    // queued here.
    QueueSkyInstance(m_skyPass, m_skyInstance);
    QueueSkyInstance(m_fogPass, m_fogInstance);
    // A clear sky gives 0.1 and a fogShape[1] of 2; overcast 0.5 gives 5.1 and 102.
    m_fogAmount = 10.0f * overcast + 0.1f;
    m_fogBlock->fogShape[0] = 30.0f;
    m_fogBlock->fogShape[1] = 20.0f * m_fogAmount;
    m_fogBlock->fogShape[2] = 30.0f;
    m_fogBlock->fogShape[3] = 1.0f;
    if (day)
    {
        for (int i = 0; i < 3; ++i)
            m_fogBlock->fogColour[i] = day->current.colour[i];
        m_fogBlock->fogColour[3] = 1.0f;
    }
    // Hour 6 becomes 0.25, which SkyGradientColumns turns into column 4 of 16. The light needs no
    // normalising, as the orientation does that.
    m_skyBlock->dayFraction = hours / 24.0f;
    m_skyBlock->lightDirection = light;
}
