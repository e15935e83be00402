// The frame-wide shader constants: fixed registers, packed mirrors, uploads.
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/LightManager.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderEngine.h"

#include <algorithm>
#include <cstring>

namespace NGraphicsEngine
{
namespace
{
struct SConstantGroup
{
    bool vertex;
    int firstRegister;
    int count;
};

// The order of allocation fixes the slots; shaders rely on the registers.
constexpr SConstantGroup kGroups[] = {
    {true, 202, 2}, {true, 200, 2}, {true, 204, 8}, {true, 216, 2}, {true, 218, 12}, {true, 230, 12},
    {true, 242, 1}, {true, 243, 1}, {true, 244, 4}, {false, 29, 7}, {false, 39, 1},  {false, 41, 3},
    {false, 36, 2}, {false, 40, 1}, {false, 44, 2}, {false, 46, 1}, {false, 47, 1},  {false, 48, 12},
    {false, 60, 1}, {false, 61, 1}, {false, 62, 1}, {false, 63, 1},
};

// Hands the next free slots to count registers starting at first. The first slot's run holds the
// whole count and later ones hold 1, so {true, 202, 2} becomes runs {202, 2} and {203, 1} in slots
// 0 and 1, and {true, 200, 2} then takes slots 2 and 3.
template <class TMirror>
void Allocate(TMirror& mirror, uint8_t (&map)[256], uint8_t& next, int first, int count)
{
    for (int k = 0; k < count; ++k)
    {
        if (next >= TMirror::kSlots)
            return;
        map[first + k] = next;
        mirror.runs[next] = {int16_t(first + k), int16_t(k == 0 ? count : 1)};
        ++next;
    }
}

// Copies four floats into the slot mapped to reg. The mask keeps the index inside the 256-entry
// map, and a register without a slot is silently ignored.
template <class TMirror> void Write(TMirror& mirror, const uint8_t (&map)[256], int reg, const float value[4])
{
    const uint8_t slot = map[reg & 0xFF];
    if (slot != IRenderEngine::kNoSlot)
        std::memcpy(mirror.data[slot], value, sizeof(float) * 4);
}

void Sum(const float a[4], const float b[4], float out[4])
{
    for (int k = 0; k < 4; ++k)
        out[k] = a[k] + b[k];
}
} // namespace

// Must run before any constant is set, since the setters drop values for registers that have no
// slot yet. Running it again discards the mirrored values and gives the groups the same slots.
void IRenderEngine::InitGlobalConstants()
{
    m_vertexConstants = SVertexConstantMirror();
    m_pixelConstants = SPixelConstantMirror();
    std::fill(std::begin(m_vertexMap), std::end(m_vertexMap), kNoSlot);
    std::fill(std::begin(m_pixelMap), std::end(m_pixelMap), kNoSlot);
    m_nextVertexSlot = m_nextPixelSlot = 0;
    for (const SConstantGroup& group : kGroups)
    {
        if (group.vertex)
            AllocateVertexConstants(group.firstRegister, group.count);
        else
            AllocatePixelConstants(group.firstRegister, group.count);
    }
}

void IRenderEngine::AllocateVertexConstants(int firstRegister, int count)
{
    Allocate(m_vertexConstants, m_vertexMap, m_nextVertexSlot, firstRegister, count);
}

void IRenderEngine::AllocatePixelConstants(int firstRegister, int count)
{
    Allocate(m_pixelConstants, m_pixelMap, m_nextPixelSlot, firstRegister, count);
}

void IRenderEngine::SetVertexConstant(int reg, const float value[4])
{
    Write(m_vertexConstants, m_vertexMap, reg, value);
}
void IRenderEngine::SetPixelConstant(int reg, const float value[4])
{
    Write(m_pixelConstants, m_pixelMap, reg, value);
}

void IRenderEngine::SetColourA(const float colour[4]) { std::memcpy(m_colourA, colour, sizeof(m_colourA)); }
void IRenderEngine::SetColourB(const float colour[4]) { std::memcpy(m_colourB, colour, sizeof(m_colourB)); }

// The setters touch only the mirrors, so a constant set after this call has to wait for the next
// upload.
void IRenderEngine::UploadConstants(SDeviceContext* context)
{
    if (!context)
        return;
    UploadVertexConstants(context, m_vertexConstants);
    UploadPixelConstants(context, m_pixelConstants);
}

// Refills the mirrors from the sun, display size, camera, stored colours and fog; sending them on
// is left to UploadConstants. It also updates context, which the camera and fog helpers read.
void IRenderEngine::WriteDrawConstants(SPassContext& context)
{
    CLightManager* lights = CLightManager::GetInstance();
    if (lights)
    {
        lights->BuildLightGrid();
        const SLight& sun = lights->GetSun();
        const float direction[4] = {sun.direction.x, sun.direction.y, sun.direction.z, sun.range};
        const float negated[4] = {-sun.direction.x, -sun.direction.y, -sun.direction.z, 0.0f};
        SetPixelConstant(29, sun.colour2);
        SetPixelConstant(30, sun.colour0);
        SetVertexConstant(218, sun.colour0);
        SetPixelConstant(31, sun.lightColour);
        SetVertexConstant(219, sun.lightColour);
        SetPixelConstant(32, direction);
        SetVertexConstant(220, direction);
        SetPixelConstant(33, negated);
        SetVertexConstant(221, negated);
    }
    const float w = float(uint32_t(g_displayMode.width));
    const float h = float(uint32_t(g_displayMode.height));
    // A zero-sized display would divide by zero, so the old values stay. At 1280 x 720, texel
    // starts with 0.500390625 and screen holds 1/1280, 1/720, 1/2560 and 1/1440.
    if (w > 0.0f && h > 0.0f)
    {
        const float texel[4] = {0.5f + 0.5f / w, 0.5f + 0.5f / h, 0.0f, 0.0f};
        const float screen[4] = {1.0f / w, 1.0f / h, 0.5f / w, 0.5f / h};
        SetVertexConstant(242, texel);
        SetPixelConstant(63, screen);
    }
    // Has to precede WriteCameraConstants, which takes the position and the fog height from
    // context.cameraWorld. Without a render camera the context keeps the values it came with.
    if (const CCameraManager* cameras = CCameraManager::GetInstance(); cameras && cameras->GetRenderCamera())
    {
        context.cameraWorld = cameras->GetRenderCamera()->world;
        context.fieldOfView = cameras->GetRenderCamera()->GetFov();
    }
    const CVector3f origin = lights ? lights->GetLightGridOrigin() : CVector3f{};
    const float gridOrigin[4] = {origin.x, origin.y, origin.z, 0.0f};
    const float gridScale[4] = {0.001953125f, 0.5f, 0.0f, 0.0f};
    SetPixelConstant(36, gridOrigin);
    SetPixelConstant(37, gridScale);
    std::memcpy(context.vegetation, m_vegetation, sizeof(context.vegetation));
    WriteCameraConstants(context);
    float sum[4];
    Sum(m_colourA, m_colourB, sum);
    SetPixelConstant(61, m_colourA);
    SetVertexConstant(228, m_colourA);
    SetPixelConstant(62, m_colourB);
    SetVertexConstant(229, m_colourB);
    SetPixelConstant(39, sum);
    SetVertexConstant(243, sum);
    WriteFogConstants(context);
}

// Row 3 of the world matrix is the camera position and row 2 its z axis. Vertex registers 222 to
// 227 are filled here, between the sun's 218 to 221 and the two colours at 228 and 229. Fog
// follows because it depends on the camera's height.
void IRenderEngine::WriteCameraConstants(SPassContext& context)
{
    const CMatrix4f& world = context.cameraWorld;
    const float position[4] = {world.m[3][0], world.m[3][1], world.m[3][2], 1.0f};
    SetPixelConstant(34, position);
    SetVertexConstant(222, position);
    SetPixelConstant(35, world.m[2]);
    SetVertexConstant(223, world.m[2]);
    for (int row = 0; row < 4; ++row)
    {
        SetVertexConstant(224 + row, context.viewProjection.m[row]);
        SetVertexConstant(244 + row, context.previousViewProjection.m[row]);
    }
    WriteFogConstants(context);
}

void IRenderEngine::WriteFogConstants(SPassContext& context)
{
    const float y = context.cameraWorld.m[3][1];
    for (int layer = 0; layer < 2; ++layer)
    {
        const SFogLayer& fog = m_fog[layer];
        // The sixth value is how far the camera has risen through the height band, limited to
        // 0..1: y 150 with height 100 and heightRange 200 gives 0.25.
        float t[8] = {fog.start,
                      fog.end,
                      1.0f / (fog.end - fog.start),
                      y,
                      fog.height,
                      std::clamp((y - fog.height) / fog.heightRange, 0.0f, 1.0f),
                      1.0f / fog.heightRange,
                      fog.shape};
        if (layer == 0)
        {
            // Premultiplying lets a distance d be scaled as d * t[2] - t[0]. With start 100 and
            // end 500, t[2] is 0.0025 and t[0] is 0.25, so d = 100 gives 0 and d = 500 gives 1.
            // Height is prepared the same way with t[6].
            t[0] = fog.start * t[2];
            t[4] = fog.height * t[6];
        }
        else
        {
            // The larger of y - end and start replaces the reciprocal: with start 100 and end 50,
            // y 300 gives 250 and y 120 gives 100.
            t[2] = (y - fog.end) - fog.start > 0.0f ? y - fog.end : fog.start;
        }
        const int reg = layer == 0 ? 200 : 216;
        SetVertexConstant(reg, t);
        SetVertexConstant(reg + 1, t + 4);
        SetPixelConstant(layer == 0 ? 46 : 60, fog.colour);
    }
}

// Reaches the mirrors at the next WriteFogConstants, which divides by end - start and by
// heightRange, so neither should be zero. A layer other than 0 or 1 is ignored.
void IRenderEngine::SetFogLayer(int layer, const float colour[4], float start, float end, float shape,
                                float height, float heightRange)
{
    if (layer < 0 || layer > 1)
        return;
    SFogLayer& fog = m_fog[layer];
    std::memcpy(fog.colour, colour, sizeof(fog.colour));
    fog.start = start;
    fog.end = end;
    fog.shape = shape;
    fog.height = height;
    fog.heightRange = heightRange;
}
} // namespace NGraphicsEngine
