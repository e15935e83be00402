/*
 * Scrolls a cloud shadow texture with the wind, keeps a pair of density maps and gives the shaders
 * the constants that place and fade the shadows. InitializeSystem comes first: it reads the
 * settings, gets the textures and enters them in the engine's global sampler bindings. Update then
 * moves the scroll offset and steps the density maps, one being bound for reading while the other
 * is filled. RenderSetup turns that state, the time of day, the weather and the sun into
 * constants, and does nothing without a landscape that has an atmosphere. Bindings hold raw
 * texture pointers, so they are removed before the textures are released.
 */
#include "System/CloudShadowManager.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Vector.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"
#include "System/Atmosphere.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Weather.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace NGraphicsEngine;

namespace
{
using CCloudShadowFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t ShadowKey(const char* name) { return CPropertyContainer::MakeKey(name); }

float ReadScalar(const CPropertyContainer& root, const char* key)
{
    float value = 0.0f;
    root.GetFloat(ShadowKey(key), value);
    return value;
}

// scale x d + offset maps the in point to 0 and the out point to 1. A missing
// or non-vector key, or equal points, would divide by nothing: the defaults
// stay.
void ReadDensityFunction(const CPropertyContainer& root, const char* key, float& scale, float& offset)
{
    CVector2f points;
    if (!root.GetVec2(ShadowKey(key), points))
    {
        DebugPrintf("CCloudShadowManager: %s missing or not a two-float vector, kept at scale %g offset %g\n", key,
                    double(scale), double(offset));
        return;
    }
    if (points.y == points.x)
    {
        DebugPrintf("CCloudShadowManager: %s has equal in and out points, kept at scale %g offset %g\n", key,
                    double(scale), double(offset));
        return;
    }
    // Points (0.2, 0.7) give scale 2 and offset -0.4, so 0.2 maps to 0 and 0.7 to 1. An in point
    // above the out point gives a falling line: (0.7, 0.2) yields -2 and 1.4.
    scale = 1.0f / (points.y - points.x);
    offset = -points.x * scale;
}

SSamplerBinding MakeBinding(STextureResource* texture, int sampler, int32_t address)
{
    SSamplerBinding binding;
    binding.texture = texture;
    binding.sampler = uint8_t(sampler);
    binding.maxAnisotropy = 1;
    binding.addressU = binding.addressV = binding.addressW = address;
    binding.unused1[0] = -1;
    binding.unused2 = 8;
    binding.srgb = 0;
    binding.mipLodBias = 0.0f;
    binding.minFilter = 2;
    binding.magFilter = 2;
    binding.borderColour = 0;
    return binding;
}

// Nothing checks for an entry already present, so a second add without a RemoveBinding leaves two.
void AddBinding(const SSamplerBinding& binding)
{
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        engine->GetGlobalSamplerBindings().push_back(binding);
}

// Entries are matched by texture alone, so each one for that texture goes, whatever its sampler. A
// null texture is ignored.
void RemoveBinding(const STextureResource* texture)
{
    if (IRenderEngine* engine = IRenderEngine::GetInstance(); engine && texture)
        std::erase_if(engine->GetGlobalSamplerBindings(),
                      [texture](const SSamplerBinding& binding) { return binding.texture == texture; });
}
} // namespace

CCloudShadowManager::CCloudShadowManager() = default;

CCloudShadowManager::~CCloudShadowManager()
{
    // UnbindDensity finds its entry through m_densityTextures, so it has to run before the loop
    // clears that array.
    UnbindDensity();
    if (m_shadowBound && m_shadowTexture)
        RemoveBinding(m_shadowTexture->GetGpuResource());
    for (STextureResource*& texture : m_densityTextures)
    {
        if (texture)
            ReleaseGpuResourceAlt(texture);
        texture = nullptr;
    }
    m_shadowTexture.reset();
    if (GetInstance() == this)
        SetInstance(nullptr);
}

void CCloudShadowManager::ReadSettings(const CPropertyContainer& root)
{
    m_cloudVelocity = ReadScalar(root, "cloud_velocity");
    // The scroll divides by the scale: 0 keeps the one before.
    const char* scaleKeys[2] = {"texture_scale_u", "texture_scale_v"};
    for (int i = 0; i < 2; ++i)
    {
        const float scale = ReadScalar(root, scaleKeys[i]);
        if (scale == 0.0f)
            DebugPrintf("CCloudShadowManager: %s is 0, kept at %g\n", scaleKeys[i], double(m_textureScale[i]));
        else
            m_textureScale[i] = scale;
    }
    m_blendInStart = ReadScalar(root, "blend_in_start");
    m_blendInStop = ReadScalar(root, "blend_in_stop");
    m_shadowIntensity = ReadScalar(root, "cloud_shadow_intensity");
    // Index 3 is the mist and 0 to 2 are the red, green and blue cloud densities. RenderSetup
    // sends the four as one vector, so this order must match what the pixel shader reads.
    ReadDensityFunction(root, "mist_density_function_inout_point", m_densityScale[3], m_densityOffset[3]);
    ReadDensityFunction(root, "cloud_density_function_inout_point_red", m_densityScale[0], m_densityOffset[0]);
    ReadDensityFunction(root, "cloud_density_function_inout_point_green", m_densityScale[1], m_densityOffset[1]);
    ReadDensityFunction(root, "cloud_density_function_inout_point_blue", m_densityScale[2], m_densityOffset[2]);
}

// Returns true on every path. A missing file, texture or engine only leaves that piece out, and
// the later methods test for absent textures.
bool CCloudShadowManager::InitializeSystem(const CPropertyContainer* settings)
{
    (void)settings;
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(kSettingsFile) : kSettingsFile;
    CPropertyContainer root;
    CCloudShadowFile file;
    if (!file.Load(path, root, 1))
        DebugPrintf("CCloudShadowManager: '%s' not read, its values are 0\n", path.c_str());
    ReadSettings(root);
    // Made after the landscape: its call to SetWindDirection found no manager.
    if (CLandscapeManager::GetInstance())
        SetWindDirection(CLandscapeManager::kCloudShadowWindAngle);
    if (CTextureManager* textures = CTextureManager::GetInstance())
        m_shadowTexture = textures->GetTexture(kTextureName);
    if (m_shadowTexture && m_shadowTexture->GetGpuResource())
    {
        AddBinding(MakeBinding(m_shadowTexture->GetGpuResource(), kShadowSampler, NPlatform::D3DTADDRESS_WRAP));
        m_shadowBound = true;
    }
    // Direct3D 9 lets a default-pool texture be locked only when it is dynamic, and StepDensityMap
    // fills these through a lock.
    if (IRenderEngine::GetInstance())
        for (STextureResource*& texture : m_densityTextures)
            texture = CreateTexture(kDensitySize, kDensitySize, NPlatform::D3DFMT_A8L8, NPlatform::D3DUSAGE_DYNAMIC,
                                    NPlatform::D3DPOOL_DEFAULT, 1, nullptr);
    BindDensity();
    // SetWindDirection can leave a negative zero, as at 0 degrees; adding 0.0 prints it as 0.
    DebugPrintf("CCloudShadowManager: velocity %g, scale %g x %g, intensity %g, wind (%g, %g), density maps %s\n",
                double(m_cloudVelocity), double(m_textureScale[0]), double(m_textureScale[1]),
                double(m_shadowIntensity), double(m_windDirection[0]) + 0.0, double(m_windDirection[1]) + 0.0,
                m_densityTextures[0] ? "made" : "absent");
    return true;
}

void CCloudShadowManager::SetWindDirection(float degrees)
{
    const float theta = degrees * 3.14159265f / 180.0f;
    m_windDirection[0] = -std::sin(theta);
    m_windDirection[1] = -std::cos(theta);
}

void CCloudShadowManager::Update()
{
    Update(Base::StepFrameTime(Base::kPausedFrameTime));
}

void CCloudShadowManager::Update(float dt)
{
    PROFILE_SCOPE("CCloudShadowManager::Update", "LANDSCAPE");
    for (int i = 0; i < 2; ++i)
    {
        m_scrollVelocity[i] = m_windDirection[i] * m_cloudVelocity;
        float& offset = m_scrollOffset[i];
        // The scale is the length of one texture repeat, so dividing turns distance into repeats:
        // wind -1, velocity 10, scale 200 and dt 0.1 move the offset by +0.005.
        offset -= m_scrollVelocity[i] * dt / m_textureScale[i];
        // Only the fraction matters to a wrapping texture: 1.02 becomes 0.02 and -0.1 becomes 0.9.
        // Dropping whole repeats stops the offset from growing and losing float precision.
        offset -= std::floor(offset);
    }
    StepDensityMap();
}

void CCloudShadowManager::StepDensityMap()
{
    STextureResource* target = m_densityTextures[m_writeIndex];
    if (!target)
        return;
    // After each swap kRestFrames calls pass without work, and the next call fills the other map.
    if (m_waitFrames >= 1)
    {
        --m_waitFrames;
        return;
    }
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(LockTextureLevel(target, 0, pitch));
    // A8L8 has two bytes per texel, and the locked pitch can be wider than a row's data, so rows
    // are filled one at a time.
    if (bits)
    {
        // Clear sky everywhere until the weather's density feeds the map.
        for (int row = 0; row < kDensitySize; ++row)
            std::memset(bits + size_t(row) * size_t(pitch), 255, size_t(kDensitySize) * 2);
        UnlockTextureLevel(target, 0);
    }
    // The entry must go while m_readIndex still names the bound texture; after the swap
    // UnbindDensity would look for the other one and leave the old entry in the list.
    UnbindDensity();
    std::swap(m_writeIndex, m_readIndex);
    BindDensity();
    m_waitFrames = kRestFrames;
    ++m_filledMaps;
}

void CCloudShadowManager::BindDensity()
{
    STextureResource* texture = m_densityTextures[m_readIndex];
    if (!texture)
        return;
    AddBinding(MakeBinding(texture, kDensitySampler, NPlatform::D3DTADDRESS_CLAMP));
    m_densityBound = true;
}

void CCloudShadowManager::UnbindDensity()
{
    if (m_densityBound)
        RemoveBinding(m_densityTextures[m_readIndex]);
    m_densityBound = false;
}

float CCloudShadowManager::GetDayFade(float hours) const
{
    // Distance from noon, so morning and evening fade alike. With start 4 and stop 6, 17:00 has d
    // = 5 and gives 0.5, 15:00 gives 1 and 19:00 gives 0.
    const float d = std::fabs(hours - 12.0f);
    if (d > m_blendInStop)
        return 0.0f;
    if (d < m_blendInStart)
        return 1.0f;
    return 1.0f - (d - m_blendInStart) / (m_blendInStop - m_blendInStart);
}

void CCloudShadowManager::RenderSetup(SDeviceContext* context)
{
    PROFILE_SCOPE("CCloudShadowManager::RenderSetup", "LANDSCAPE");
    const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
    const CAtmosphere* atmosphere = landscape ? landscape->GetAtmosphere() : nullptr;
    if (!atmosphere)
        return;
    SCloudShadowConstants& k = m_constants;
    k.uv[0] = m_scrollOffset[0];
    k.uv[1] = m_scrollOffset[1];
    k.uv[2] = 1.0f / m_textureScale[0];
    k.uv[3] = 1.0f / m_textureScale[1];
    const IRenderEngine* engine = IRenderEngine::GetInstance();
    const float fade = GetDayFade(engine ? engine->GetTimeOfDay() : 12.0f);
    const CWeather* weather = atmosphere->GetWeather();
    const float mist = weather ? weather->GetSettings().mistAltitude : 0.0f;
    const float overcast = weather ? weather->overcast : 0.0f;
    // Clouds are projected from the middle of their layer: base 300 and height 100 give 350.
    const float clouds = weather ? weather->GetSettings().cloudBase + weather->GetSettings().cloudHeight * 0.5f : 0.0f;
    k.parameters[0] = mist;
    k.parameters[1] = m_shadowIntensity * fade;
    k.parameters[2] = std::min(4.0f * overcast, 0.9f);
    k.parameters[3] = 0.0f;
    CVector3f s(0.0f, 1.0f, 0.0f);
    if (const CLightManager* lights = CLightManager::GetInstance())
        s = -lights->GetSun().direction;
    // A sun on the horizon would shift the layer without end; the fade has
    // taken the shadows away by then.
    const float sy = std::fabs(s.y) > 1e-4f ? s.y : 1e-4f;
    // Following the sun ray up by a height h moves sideways by s.x * h / s.y: s = (0.6, 0.8, 0)
    // and a mist altitude of 40 give 30.
    k.projection[0] = s.x * mist / sy;
    k.projection[1] = s.z * mist / sy;
    k.projection[2] = s.x * clouds / sy;
    k.projection[3] = s.z * clouds / sy;
    std::copy_n(m_densityScale, 4, k.densityScale);
    std::copy_n(m_densityOffset, 4, k.densityOffset);
    // The values stay in m_constants even when there is no device to send them to.
    if (!context || !context->device)
        return;
    context->device->SetVertexShaderConstantF(kUvRegister, k.uv, 1);
    context->device->SetVertexShaderConstantF(kProjectionRegister, k.projection, 1);
    context->device->SetPixelShaderConstantF(kParameterRegister, k.parameters, 1);
    context->device->SetPixelShaderConstantF(kDensityScaleRegister, k.densityScale, 1);
    context->device->SetPixelShaderConstantF(kDensityOffsetRegister, k.densityOffset, 1);
}
