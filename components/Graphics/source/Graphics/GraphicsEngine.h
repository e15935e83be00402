#pragma once

// The frame operations of the graphics engine.
class IGraphicsEngine
{
public:
    virtual ~IGraphicsEngine() = default;
    // Per-frame graphics work before the frame is handed over.
    virtual void Update() = 0;
    // Whether the 3D scene is drawn this frame.
    virtual void SetRenderScene(bool render) = 0;
    // Hands the frame to the renderer.
    virtual void EndFrame() = 0;
    // Switches the display; true when unchanged or applied.
    virtual bool SetFullscreen(bool fullscreen) = 0;
};
