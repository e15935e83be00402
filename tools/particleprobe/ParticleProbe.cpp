/*
 * Plays one particle effect from bytes in memory, either to count its live particles or to draw
 * it. Run starts no graphics engine: it puts a camera manager of its own in the shared instance,
 * steps a private particle manager and samples the count. RenderPicture brings up the engine
 * through SProbeViewer, steps the same way with a frame end after each update, and saves the last
 * frame. In both, the particle manager lives in an inner block, so it is gone before the cameras
 * and the engine.
 */
#include "ParticleProbe.h"

#include "Base/Matrix.h"
#include "Base/Stream.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleSystem.h"
#include "Game/ParticleSystem/ParticleSystemData.h"
#include "Base/PathManager.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"

#include <memory>

namespace NParticleProbe
{
// Samples every 50th frame: 200 frames add 4 counts, while fewer than 50 add none and still return
// true. counts is appended to, not cleared.
bool Run(const std::string& bytes, const std::string& name, int frames, float dt, std::vector<int>& counts,
         std::string& error)
{
    NGraphicsEngine::CCameraManager cameras;
    // The instance is shared, so the caller's one is kept and put back at the end; otherwise it
    // would point at a local that no longer exists.
    NGraphicsEngine::CCameraManager* previous = NGraphicsEngine::CCameraManager::GetInstance();
    NGraphicsEngine::CCameraManager::SetInstance(&cameras);
    CMatrix4f eye;
    eye.SetTranslation(CVector3f(0.0f, 2.0f, -10.0f));
    cameras.GetActiveCamera().SetWorld(eye);
    bool ok = false;
    {
        NParticleSystem::CParticleManager manager;
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), name);
        const NParticleSystem::CParticleSystemData* data = manager.LoadSystemData(stream, name);
        CMatrix4f owner;
        // Null data starts no system, so a file that does not load and a system that does not
        // start end in the one message below.
        NParticleSystem::CParticleSystem* system =
            data ? manager.StartSystem(data, &owner, true, 0.0f) : nullptr;
        if (!system)
            error = name + " is no particle effect file";
        else
        {
            for (int frame = 1; frame <= frames; ++frame)
            {
                manager.StartUpdate(dt);
                manager.FinishUpdate();
                // IsActive is asked first, as the system may have ended; an ended one counts as 0
                // and is not touched.
                if (frame % 50 == 0)
                    counts.push_back(manager.IsActive(system) ? system->Work().liveCount : 0);
            }
            ok = true;
        }
    }
    NGraphicsEngine::CCameraManager::SetInstance(previous);
    return ok;
}

namespace
{
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 240;

// The engine's systems for the picture, torn down in reverse.
struct SProbeViewer
{
    CPathManager paths;
    NGraphicsEngine::CCameraManager cameras;
    std::unique_ptr<NGraphicsEngine::CGraphicsEnginePC_D3D> engine;
    std::unique_ptr<NGraphicsEngine::CTextureManager> textures;
    std::unique_ptr<NGraphicsEngine::CRenderBlockFactory> factory;

    // Returns false as soon as a checked step fails; the destructor then clears whatever was set
    // up.
    bool Start(const std::string& folder)
    {
        paths.SetMasterRoot(folder + "/");
        CPathManager::SetInstance(&paths);
        NGraphicsEngine::CCameraManager::SetInstance(&cameras);
        NGraphicsEngine::g_displaySettings.fullscreen = 0;
        NGraphicsEngine::g_displaySettings.windowedWidth = kPictureWidth;
        NGraphicsEngine::g_displaySettings.windowedHeight = kPictureHeight;
        engine = std::make_unique<NGraphicsEngine::CGraphicsEnginePC_D3D>();
        if (!engine->InitializeSystem(nullptr))
            return false;
        NGraphicsEngine::CShaderFactory::GetInstance()->SetRoot("");
        cameras.InitializeSystem(nullptr);
        textures = std::make_unique<NGraphicsEngine::CTextureManager>();
        NGraphicsEngine::CTextureManager::SetInstance(textures.get());
        if (!textures->InitializeSystem(nullptr))
            return false;
        factory = std::make_unique<NGraphicsEngine::CRenderBlockFactory>();
        NGraphicsEngine::CRenderBlockFactory::SetInstance(factory.get());
        factory->InitializeSystem(nullptr);
        return true;
    }
    ~SProbeViewer()
    {
        if (engine)
        {
            // The frames are ended while the factory and the textures still exist; after that the
            // systems go in the reverse of Start's order.
            engine->EndFrame();
            engine->EndFrame();
        }
        NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
        factory.reset();
        NGraphicsEngine::CTextureManager::SetInstance(nullptr);
        textures.reset();
        engine.reset();
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
    }
};
} // namespace

bool RenderPicture(const std::string& bytes, const std::string& name, const SPictureOptions& options,
                   int& particlesDrawn, std::string& error)
{
    // Set first, so that a failure before the drawing reports 0.
    particlesDrawn = 0;
    SProbeViewer viewer;
    if (!viewer.Start(options.dataFolder))
    {
        error = "the graphics engine did not start";
        return false;
    }
    CMatrix4f eye;
    const CVector3f at(0.0f, 0.5f, 0.0f);
    // The eye is distance units back along -z and a quarter of that up: at distance 4 it stands at
    // (0, 1.5, -4), looking slightly down at (0, 0.5, 0).
    CMatrix4f::SetLookAtWorld(at, eye, at + CVector3f(0.0f, 0.25f, -1.0f) * options.distance, CVector3f(0, 1, 0));
    viewer.cameras.GetActiveCamera().SetWorld(eye);
    viewer.cameras.GetActiveCamera().SetAspect(float(kPictureWidth) / float(kPictureHeight));
    viewer.cameras.GetActiveCamera().projectionDirty = true;
    viewer.cameras.Update();
    NGraphicsEngine::CRenderEngine* render = NGraphicsEngine::CRenderEngine::GetInstance();
    NGraphicsEngine::CRenderPass* clear = render->CreateRenderPass(0, true);
    clear->SetClearColour(true);
    clear->SetClearDepth(true);
    clear->SetClearColourValue(0.1f, 0.1f, 0.15f, 1.0f);
    bool saved = false;
    {
        NParticleSystem::CParticleManager manager;
        manager.InitializeSystem(nullptr);
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), name);
        const NParticleSystem::CParticleSystemData* data = manager.LoadSystemData(stream, name);
        CMatrix4f owner;
        NParticleSystem::CParticleSystem* system = data ? manager.StartSystem(data, &owner, true, 0.0f) : nullptr;
        if (!system)
            error = name + " is no particle effect file";
        else
        {
            viewer.engine->SetCapturedFrameFile(options.png);
            for (int frame = 1; frame <= options.frames; ++frame)
            {
                manager.StartUpdate(options.dt);
                manager.FinishUpdate();
                viewer.engine->EndFrame();
            }
            // Read before the extra frame end, which has no particle update of its own, so the
            // count belongs to the last update drawn.
            particlesDrawn = manager.IsActive(system) ? system->Work().liveCount : 0;
            // The frame of the last update is presented by the next end.
            viewer.engine->EndFrame();
            saved = viewer.engine->SaveCapturedFrame();
            if (!saved)
                error = options.png + " was not written";
        }
    }
    // The pass came from the render engine and has to go back while the viewer still keeps the
    // engine running.
    render->DestroyRenderPass(clear);
    return saved;
}
} // namespace NParticleProbe
