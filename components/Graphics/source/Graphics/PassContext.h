#pragma once

namespace NGraphicsEngine
{
struct SDeviceContext;
class CCamera;

// What every block receives in its set-up and draw.
struct SPassContext
{
    SDeviceContext* deviceContext = nullptr;
    const CCamera* camera = nullptr;
    int passId = 0;

    void PrepareContext() {}
    void SetCameraData(const CCamera* renderCamera) { camera = renderCamera; }
};
} // namespace NGraphicsEngine
