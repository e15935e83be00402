#pragma once
#include "Base/AppSystem.h"
#include "Base/Matrix.h"
#include "Graphics/PassCapture.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/Win32/DeviceLayer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NGraphicsEngine
{
struct SPassContext;
struct STextureResource;
class IRenderPass;
class CRenderPass;
class IRenderBlock;
class IRenderBlockType;
class PrimitiveRendererImpl;

// A texture bound to a fixed sampler before the scene or overlay passes.
struct SSamplerBinding
{
    STextureResource* texture = nullptr;
    uint8_t sampler = 0;
    uint8_t maxAnisotropy = 1;
    float unused0[2] = {};
    int32_t addressU = NPlatform::D3DTADDRESS_WRAP;
    int32_t addressV = NPlatform::D3DTADDRESS_WRAP;
    int32_t addressW = NPlatform::D3DTADDRESS_WRAP;
    int32_t unused1[2] = {};
    int32_t srgb = 0;
    float mipLodBias = 0.0f;
    int32_t minFilter = 0;
    int32_t magFilter = 0;
    int32_t unused2 = 0;
    uint32_t borderColour = 0;
};

// One fog layer of the global constants.
struct SFogLayer
{
    float colour[4] = {0.3f, 0.3f, 0.8f, 0.0f};
    float start = 40000.0f;
    float end = 50000.0f;
    float shape = 2.0f;
    float height = -1.0f;
    float heightRange = 1.0f;
};

// What the rest of the program uses of the render engine: passes, releases
// after the draws that may still read them, the shader time and the global
// shader constants.
class IRenderEngine : public CSingle<IRenderEngine>
{
public:
    static constexpr uint8_t kNoSlot = 255;

    IRenderEngine();
    ~IRenderEngine() override;
    IRenderEngine(const IRenderEngine&) = delete;
    IRenderEngine& operator=(const IRenderEngine&) = delete;

    virtual bool RegisterRenderBlockType(std::unique_ptr<IRenderBlockType> type);
    virtual void UnregisterRenderBlockType(IRenderBlockType* type);
    virtual std::vector<std::string>& GetRenderBlockTypeNames(std::vector<std::string>& names);
    virtual std::unique_ptr<IRenderBlock> FindRenderBlockType(std::string name);
    virtual void QueueRenderBlockRelease(IRenderBlock* block);
    // Whether a block waits in the deferred release (alive until its frame end).
    bool IsRenderBlockReleaseQueued(const IRenderBlock* block);
    virtual void FinishFrame(int32_t unused);
    virtual void QueueSharedRelease(std::shared_ptr<void>& object);
    virtual void UpdateShaderTime();
    virtual void Init();
    virtual void DrawPasses();
    virtual void DrawScenePasses();
    virtual void DrawOverlayPasses();
    virtual void ClearAllPasses();
    virtual void AddRenderPass(IRenderPass* pass);
    virtual void RemoveRenderPass(IRenderPass* pass);
    virtual void AddOverlayPass(IRenderPass* pass);
    virtual void RemoveOverlayPass(IRenderPass* pass);
    virtual CRenderPass* CreateRenderPass(int32_t id, bool add);
    virtual CRenderPass* CreateRenderPassLast(int32_t id, bool add);
    virtual CRenderPass* GetDefaultRenderPass() { return m_defaultPass; }
    virtual CRenderPass* GetGradientPass() { return nullptr; }
    virtual CRenderPass* GetZPass() { return nullptr; }
    virtual CRenderPass* GetZAndVelocityPass() { return nullptr; }
    virtual CRenderPass* GetOcclusionPass() { return nullptr; }
    // None: overlay debug primitives are dropped at the flush.
    virtual CRenderPass* GetOverlayPass() { return nullptr; }
    virtual void DestroyRenderPass(IRenderPass* pass);
    virtual void DestroyScenePass(IRenderPass* pass);
    virtual void DestroyOverlayPass(IRenderPass* pass);
    virtual void RemoveScenePasses(int32_t id);
    virtual void AddScenePass(IRenderPass* pass);
    virtual void RemoveScenePass(IRenderPass* pass);
    virtual void GetPassCounts(int32_t& scene, int32_t& ordered, int32_t& overlayGroups) const;
    virtual void EnableScenePasses(int32_t id);
    virtual void DisableScenePasses(int32_t id);
    virtual void DrawDebugPrimitives();
    virtual STextureResource* GetFrameCopyTexture() const { return m_frameCopyTexture; }
    virtual STextureResource* GetReservedCopyTexture() const { return nullptr; }
    virtual STextureResource* GetVelocityTexture() const { return m_velocityTexture; }

    bool ResizeRenderEngine(int width, int height);
    // The frame's submission: the debug primitives gathered so far go to
    // their passes and the batches start empty.
    void SubmitDebugPrimitives();

    // Debug drawing, forwarded to the primitive renderer.
    void DebugDrawLine(const CVector3f& a, const CVector3f& b, const float colourA[4],
                       const float colourB[4]);
    void DebugDrawLineOverlay(const CVector3f& a, const CVector3f& b, const float colourA[4],
                              const float colourB[4]);
    void DebugDrawCross(const CVector3f& point, float halfSize, const float colour[4]);
    void DebugDrawBox(const CVector3f& minimum, const CVector3f& maximum, const float colour[4]);
    void DebugDrawSphere(const CVector3f& centre, float radius, const float colour[4]);
    void DebugDrawCircles(const CMatrix4f& matrix, float radius, const float colour[4]);
    void DebugDrawPyramid(const CMatrix4f& matrix, float halfWidth, float height, const float colour[4]);
    PrimitiveRendererImpl* GetPrimitiveRenderer() const { return m_primitives.get(); }
    // The global debug-draw switch: game code draws its debug shapes only
    // while it is on (debug views only).
    void SetDebugDrawSwitch(bool on) { m_debugDrawSwitch = on; }
    bool IsDebugDrawOn() const { return m_debugDrawSwitch; }

    // Every pass in existence; passes join and leave it themselves.
    void RegisterPass(IRenderPass* pass) { m_allPasses.push_back(pass); }
    void UnregisterPass(IRenderPass* pass);
    const std::vector<IRenderPass*>& GetAllPasses() const { return m_allPasses; }
    // Whether the pass still exists here: an engine that went first took its
    // passes with it, and an owner must not destroy one twice.
    bool HasPass(const IRenderPass* pass) const
    {
        return pass && std::find(m_allPasses.begin(), m_allPasses.end(), pass) != m_allPasses.end();
    }
    std::vector<SSamplerBinding>& GetGlobalSamplerBindings() { return m_samplerBindings; }

    // Global shader constants.
    void InitGlobalConstants();
    void AllocateVertexConstants(int firstRegister, int count);
    void AllocatePixelConstants(int firstRegister, int count);
    uint8_t GetVertexSlot(int reg) const { return m_vertexMap[reg & 0xFF]; }
    uint8_t GetPixelSlot(int reg) const { return m_pixelMap[reg & 0xFF]; }
    void SetVertexConstant(int reg, const float value[4]);
    void SetPixelConstant(int reg, const float value[4]);
    void WriteDrawConstants(SPassContext& context);
    void WriteCameraConstants(SPassContext& context);
    void WriteFogConstants(SPassContext& context);
    void SetFogLayer(int layer, const float colour[4], float start, float end, float shape, float height,
                     float heightRange);
    void UploadConstants(SDeviceContext* context);
    SVertexConstantMirror& GetVertexConstants() { return m_vertexConstants; }
    SPixelConstantMirror& GetPixelConstants() { return m_pixelConstants; }
    void SetColourA(const float colour[4]);
    void SetColourB(const float colour[4]);

    float GetShaderTime() const { return m_shaderTime; }
    int32_t GetCurrentPassId() const { return m_currentPassId; }
    float GetTimeOfDay() const { return m_timeOfDay; }
    void SetTimeOfDay(float hours) { m_timeOfDay = hours; }
    // The scene's ambient colour; particle lighting adds it to the light's.
    const float* GetSceneColour() const { return m_sceneColour; }
    void SetSceneColour(const float colour[4])
    {
        for (int i = 0; i < 4; ++i)
            m_sceneColour[i] = colour[i];
    }
    const float* GetVegetationParameters() const { return m_vegetation; }
    float* GetVegetationParameters() { return m_vegetation; }
    bool GetReflectionFlag() const { return m_reflection; }
    void SetReflectionFlag(bool on) { m_reflection = on; }
    bool GetShadowFlag() const { return m_shadow; }
    void SetShadowFlag(bool on) { m_shadow = on; }
    CPostEffectsManager* GetPostEffectsManager() { return m_postEffects.get(); }
    void SetPostEffectsManager(std::unique_ptr<CPostEffectsManager> manager)
    {
        m_postEffects = std::move(manager);
    }

    // Pictures of the next drawn frame, one per pass that draws.
    CPassCapture& GetPassCapture() { return m_passCapture; }

    // Draw statistics, reset by DrawPasses.
    std::atomic<int32_t> submittedInstances{0};
    std::atomic<int32_t> drawnInstances{0};

protected:
    void DeleteAllPasses();
    void DrawGroups(std::map<int32_t, std::vector<IRenderPass*>>& groups);
    void ApplySamplerBindings();
    void DrawOnePass(IRenderPass* pass);

    uint8_t m_vertexMap[256];
    uint8_t m_nextVertexSlot = 0;
    uint8_t m_pixelMap[256];
    uint8_t m_nextPixelSlot = 0;
    float m_vegetation[8] = {};
    CRenderPass* m_defaultPass = nullptr;
    std::vector<IRenderPass*> m_allPasses;
    // Made here and never handed to a group (shadow children, layer passes):
    // ours to delete at the end like the grouped ones.
    std::vector<IRenderPass*> m_madePasses;
    std::vector<IRenderPass*> m_orderedPasses;
    std::vector<SSamplerBinding> m_samplerBindings;
    std::map<int32_t, std::vector<IRenderPass*>> m_scenePasses;
    std::map<int32_t, std::vector<IRenderPass*>> m_overlayPasses;
    std::mutex m_releaseLock;
    int m_releaseIndex = 0;
    std::vector<IRenderBlock*> m_blockReleases[2];
    std::vector<std::shared_ptr<void>> m_sharedReleases[2];
    int32_t m_currentPassId = 75;
    float m_timeOfDay = 0.0f;
    float m_sceneColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_shaderTime = 0.0f;
    CRenderPass* m_frameCopyPass = nullptr;
    CRenderPass* m_velocityCopyPass = nullptr;
    std::unique_ptr<CPostEffectsManager> m_postEffects;
    SFogLayer m_fog[2];
    float m_colourA[4] = {1, 1, 1, 1};
    float m_colourB[4] = {1, 1, 1, 1};
    STextureResource* m_frameCopyTexture = nullptr;
    STextureResource* m_velocityTexture = nullptr;
    std::unique_ptr<PrimitiveRendererImpl> m_primitives;
    CPassCapture m_passCapture;
    bool m_reflection = false;
    bool m_shadow = false;
    bool m_debugDrawSwitch = false;
    SVertexConstantMirror m_vertexConstants;
    SPixelConstantMirror m_pixelConstants;

private:
    friend class CRenderEngine;
    // Set by CRenderEngine's constructor: only then may the instance be
    // used as one.
    bool m_isRenderEngine = false;
};

// The render engine as an application system: its standard passes.
class alignas(16) CRenderEngine : public IRenderEngine, public IAppSystem
{
public:
    CRenderEngine();
    ~CRenderEngine() override;
    // Null while no engine, or a plain IRenderEngine, is registered.
    static CRenderEngine* GetInstance()
    {
        IRenderEngine* engine = IRenderEngine::GetInstance();
        return engine && engine->m_isRenderEngine ? static_cast<CRenderEngine*>(engine) : nullptr;
    }

    const char* GetName() const override { return "CRenderEngine"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;

    CRenderPass* GetGradientPass() override { return m_gradientPass; }
    CRenderPass* GetZPass() override { return m_zPass; }
    CRenderPass* GetZAndVelocityPass() override { return m_zVelocityPass; }
    CRenderPass* GetOcclusionPass() override { return m_occlusionPass; }
    void DrawScenePasses() override;

    // What the graphics engine's tests look at.
    void Resize(int width, int height)
    {
        m_width = width;
        m_height = height;
        ResizeRenderEngine(width, height);
    }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetSceneDrawCount() const { return m_sceneDraws; }

private:
    friend class IRenderEngine;
    CRenderPass* m_zPass = nullptr;
    CRenderPass* m_zVelocityPass = nullptr;
    CRenderPass* m_occlusionPass = nullptr;
    CRenderPass* m_gradientPass = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_sceneDraws = 0;
};

// Draw job type kept for the frame's structure: the frame is drawn on the
// main thread, so no job of it is ever started.
void RegisterDrawThreadTask();
} // namespace NGraphicsEngine
