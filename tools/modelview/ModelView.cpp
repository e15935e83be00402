/*
 * Brings up the engine for the length of one call, prints a model's blocks and, if asked, draws it
 * into a PNG. Run and RenderModel differ in where the model comes from: a data name or a caller's
 * function. Both point the debug sink at one shared text, start an SViewer, print, then go through
 * Render, which frames the bounds, submits one instance and saves the captured frame. The managers
 * are reached through static instances, so two calls must not overlap, and models have to be
 * released before the viewer goes.
 */
#include "ModelView.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

namespace NModelView
{
namespace
{
// One text for the process, since the sink is a plain function and has nowhere else to keep state.
// Run and RenderModel clear it first, so an error report holds just the messages of its own call.
std::string& Messages()
{
    static std::string messages;
    return messages;
}

void CollectMessage(const char* text) { Messages() += text; }

void PrintBlocks(const NModelSystem::CModel& model, std::ostream& out)
{
    NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
    const int count = model.GetRenderBlocks(0, blocks);
    out << "blocks " << count << ", bounds (" << model.boundsMin[0] << ", " << model.boundsMin[1] << ", "
        << model.boundsMin[2] << ") - (" << model.boundsMax[0] << ", " << model.boundsMax[1] << ", "
        << model.boundsMax[2] << "), radius " << model.radius << "\n";
    for (int i = 0; i < count; ++i)
    {
        NGraphicsEngine::IRenderBlockType* type = blocks[i]->GetType();
        // A block that is not a CRenderBlock gives null here and is listed with 0 vertices and 0
        // indices.
        const auto* mesh = dynamic_cast<const NGraphicsEngine::CRenderBlock*>(blocks[i]);
        out << "  " << i << ": " << (type ? type->GetName() : "?") << ", vertices "
            << (mesh ? mesh->GetVertexCount() : 0) << ", indices " << (mesh ? mesh->GetIndexCount() : 0)
            << "\n";
    }
}

// Looks at the bounds' centre from the front, a little above, far enough
// for the whole box to fit; near and far hug the box.
void FrameBounds(const NModelSystem::CModel& model, const SOptions& options, NGraphicsEngine::CCamera& camera)
{
    const CVector3f low(model.boundsMin[0], model.boundsMin[1], model.boundsMin[2]);
    const CVector3f high(model.boundsMax[0], model.boundsMax[1], model.boundsMax[2]);
    const CVector3f centre = (low + high) * 0.5f;
    // Tiny models (the built-in boxes) are framed like any other.
    const float radius = std::max(CVector3f::Distance(low, high) * 0.5f, 1e-6f);
    // A sphere of radius r just fits a view angle fov when the eye stands r / sin(fov / 2) away;
    // the factor 1.1 leaves a margin. With r = 1 and a fov of 60 degrees that is 1 / 0.5 * 1.1 =
    // 2.2. The floor on the radius keeps the distance above 0 for bounds that are a single point.
    const float distance =
        options.distance > 0.0f ? options.distance : radius / std::sin(camera.fov * 0.5f) * 1.1f;
    CVector3f direction(0.5f, 0.4f, 1.0f);
    direction.Normalize();
    const CVector3f eye = centre + direction * distance;
    CMatrix4f world;
    // Turned away, the eye keeps its place and looks at a point one unit farther out, so the model
    // lies behind it.
    CMatrix4f::SetLookAtWorld(options.behind ? eye + direction : centre, world, eye, CVector3f(0, 1, 0));
    camera.SetWorld(world);
    // With r = 1 and distance 2.2 the planes are 0.7 and 3.7. An eye set closer than 1.5 radii
    // would make the first term negative, so near falls back to a hundredth of the distance and
    // stays positive.
    camera.nearPlane = std::max(distance - radius * 1.5f, distance * 0.01f);
    camera.farPlane = distance + radius * 1.5f;
    camera.projectionDirty = true;
}

// The engine's systems for one picture, torn down in reverse.
struct SViewer
{
    NGraphicsEngine::CCameraManager cameras;
    std::unique_ptr<NGraphicsEngine::CGraphicsEnginePC_D3D> engine;
    std::unique_ptr<NGraphicsEngine::CTextureManager> textures;
    std::unique_ptr<NGraphicsEngine::CRenderBlockFactory> factory;
    std::unique_ptr<NModelSystem::CModelManager> models;

    // Without draw neither the engine nor the textures are made, which is enough for loading a
    // model and printing it. On failure the object is left half built; the destructor copes, as
    // resets of empty pointers do nothing.
    bool Start(bool draw)
    {
        NGraphicsEngine::CCameraManager::SetInstance(&cameras);
        if (draw)
        {
            NGraphicsEngine::g_displaySettings.fullscreen = 0;
            NGraphicsEngine::g_displaySettings.windowedWidth = kImageWidth;
            NGraphicsEngine::g_displaySettings.windowedHeight = kImageHeight;
            engine = std::make_unique<NGraphicsEngine::CGraphicsEnginePC_D3D>();
            if (!engine->InitializeSystem(nullptr))
                return false;
            cameras.InitializeSystem(nullptr);
            textures = std::make_unique<NGraphicsEngine::CTextureManager>();
            NGraphicsEngine::CTextureManager::SetInstance(textures.get());
            if (!textures->InitializeSystem(nullptr))
                return false;
        }
        factory = std::make_unique<NGraphicsEngine::CRenderBlockFactory>();
        NGraphicsEngine::CRenderBlockFactory::SetInstance(factory.get());
        factory->InitializeSystem(nullptr);
        models = std::make_unique<NModelSystem::CModelManager>();
        NModelSystem::CModelManager::SetInstance(models.get());
        return models->InitializeSystem(nullptr);
    }
    ~SViewer()
    {
        // Each static instance is cleared before its object is deleted, so nothing called during
        // the deletion finds a manager half destroyed. Models go first because their blocks are
        // let go through the engine's frame ends below.
        NModelSystem::CModelManager::SetInstance(nullptr);
        models.reset();
        if (engine)
        {
            // Blocks released by the models wait for a frame end.
            engine->EndFrame();
            engine->EndFrame();
        }
        NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
        factory.reset();
        NGraphicsEngine::CTextureManager::SetInstance(nullptr);
        textures.reset();
        engine.reset();
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
    }
};

bool Render(SViewer& viewer, const std::shared_ptr<NModelSystem::CModel>& model, const SOptions& options,
            std::ostream& out)
{
    NGraphicsEngine::CRenderEngine* renderEngine = NGraphicsEngine::CRenderEngine::GetInstance();
    if (!renderEngine)
        return false;
    NGraphicsEngine::CRenderPass* clear = renderEngine->CreateRenderPass(0, true);
    clear->SetClearColour(true);
    clear->SetClearDepth(true);
    clear->SetClearStencil(true);
    clear->SetClearColourValue(float((kBackground >> 16) & 0xFF) / 255.0f,
                               float((kBackground >> 8) & 0xFF) / 255.0f, float(kBackground & 0xFF) / 255.0f,
                               1.0f);
    FrameBounds(*model, options, viewer.cameras.GetActiveCamera());
    viewer.cameras.Update();

    // Drawn the way the game draws it: one instance, its LOD chosen from the
    // camera, its records handed to the default pass.
    NGraphicsEngine::IRenderPass* pass = renderEngine->GetDefaultRenderPass();
    bool saved = false;
    {
        // The instance lives in a block of its own and is gone before the frame flips below.
        NModelSystem::CModelInstance instance(model);
        instance.UpdateLodScale(model->lodDistanceScale);
        // The LOD depends on the eye's position, so the camera has to be framed and updated first.
        instance.PrepareLod(viewer.cameras.GetActiveCamera().liveWorld.GetTranslation());
        NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
        out << "drawn lod " << int(instance.lod) << " of " << model->GetLodCount() << ", blocks "
            << model->GetRenderBlocks(instance.lod, blocks) << "\n";
        instance.Submit(pass, pass, false, false);
        viewer.engine->SetCapturedFrameFile(options.png);
        viewer.engine->EndFrame(); // draws
        viewer.engine->EndFrame(); // presents what was drawn
        saved = viewer.engine->SaveCapturedFrame();
    }
    // The records go back at the second flip.
    NModelSystem::CModelInstance::FlipFrame();
    NModelSystem::CModelInstance::FlipFrame();
    renderEngine->DestroyRenderPass(clear);
    return saved;
}
} // namespace

int Run(const SOptions& options, std::ostream& out, std::ostream& err)
{
    Messages().clear();
    SetDebugSink(&CollectMessage);
    int result = 1;
    {
        SViewer viewer;
        // Declared after the viewer, so it is destroyed before it and its blocks are released
        // while the engine still runs.
        std::shared_ptr<NModelSystem::CModel> model;
        if (!viewer.Start(!options.png.empty()))
            err << "modelview: the graphics engine did not start\n" << Messages();
        else
        {
            model = viewer.models->GetModel(options.model, nullptr, 0,
                                            NModelSystem::CModelManager::FLAG_LOAD |
                                                NModelSystem::CModelManager::FLAG_SHARED_LODS);
            if (!model)
            {
                // Shown the way the game shows it: the pink box stands in.
                err << Messages() << "modelview: " << options.model
                    << " did not load: the pink box instead\n";
                model = viewer.models->GetPinkBox();
            }
            PrintBlocks(*model, out);
            // The pink box counts as success too; from here just a picture that is not written
            // turns the result to 1.
            result = 0;
            if (!options.png.empty() && !Render(viewer, model, options, out))
            {
                err << "modelview: " << options.png << " was not written\n" << Messages();
                result = 1;
            }
            else if (!options.png.empty())
                out << "wrote " << options.png << "\n";
        }
    }
    SetDebugSink(nullptr);
    return result;
}
// make is called after Start has succeeded, and a null result is an error here, with no pink box.
// The default options give the front view at the framed distance.
int RenderModel(const std::function<std::shared_ptr<NModelSystem::CModel>()>& make, const std::string& png,
                std::ostream& out, std::ostream& err)
{
    Messages().clear();
    SetDebugSink(&CollectMessage);
    int result = 1;
    {
        SViewer viewer;
        std::shared_ptr<NModelSystem::CModel> model;
        SOptions options;
        options.png = png;
        if (!viewer.Start(true))
            err << "modelview: the graphics engine did not start\n" << Messages();
        else if (!(model = make()))
            err << "modelview: no model to draw\n" << Messages();
        else
        {
            PrintBlocks(*model, out);
            if (Render(viewer, model, options, out))
            {
                out << "wrote " << png << "\n";
                result = 0;
            }
            else
                err << "modelview: " << png << " was not written\n" << Messages();
        }
        model.reset();
    }
    SetDebugSink(nullptr);
    return result;
}
} // namespace NModelView
