/*
 * Declares three objects that each hold a reference to the designer core and reach the layer
 * through it, so the core must outlive them. Getters answer from members and do not ask the layer.
 * The reverb and the geometry also hold a raw pointer to a layer object, which their destructors
 * release; if the layer is torn down first, Detach has to be called before that, or the destructor
 * would release an object that is gone.
 */
#pragma once
#include "SoundLibrary/SoundInterfaces.h"
#include "platform/Sound/SoundData.h"

#include <cstdint>
#include <memory>

namespace NPlatform
{
class CSoundEventSystem;
class CSoundGeometry;
class CSoundReverb;
class CSoundSystem;
} // namespace NPlatform

// The 3D side of the designer core: the one listener, reverbs from the
// project's presets, and occlusion geometry.
namespace NSoundLibrary
{
class CFMODdesigner_SoundSystem;

// Position, velocity and orientation are sent separately, so setting one leaves the others out of
// the call.
class CFMODdesigner_Listener final : public IListener
{
public:
    explicit CFMODdesigner_Listener(CFMODdesigner_SoundSystem& core);
    // The value goes both into the argument and into the result, so a caller can use either.
    CVector3f GetPosition(CVector3f& out) const override { return out = m_position; }
    CVector3f GetVelocity(CVector3f& out) const override { return out = m_velocity; }
    void GetOrientation(CVector3f& forward, CVector3f& up) const override;
    void SetPosition(const CVector3f& position) override;
    // Passed on times the core's velocity scale; kept unscaled.
    void SetVelocity(const CVector3f& velocity) override;
    void SetOrientation(const CVector3f& forward, const CVector3f& up) override;
    // Two operations nothing calls; they answer true.
    bool UnnamedOperation1() const { return true; }
    bool UnnamedOperation2() const { return true; }

private:
    CFMODdesigner_SoundSystem& m_core;
    CVector3f m_position{0.0f, 0.0f, 0.0f};
    CVector3f m_velocity{0.0f, 0.0f, 0.0f};
    // Forward and up stay zero until SetOrientation is called, so GetOrientation can hand out
    // vectors without a direction.
    CVector3f m_forward{0.0f, 0.0f, 0.0f};
    CVector3f m_up{0.0f, 0.0f, 0.0f};
};

// A reverb preset heard as the global reverb (target 0), the ambient reverb
// (1) or an event reverb of its own (2), while active.
class CFMODdesigner_Reverb final : public IReverb
{
public:
    CFMODdesigner_Reverb(CFMODdesigner_SoundSystem& core,
                         const NPlatform::SSoundReverbProperties& properties);
    ~CFMODdesigner_Reverb() override;
    // Not copyable: two copies would hold the same event reverb and both would release it.
    CFMODdesigner_Reverb(const CFMODdesigner_Reverb&) = delete;
    CFMODdesigner_Reverb& operator=(const CFMODdesigner_Reverb&) = delete;

    // While active, the preset moves to the new target at once; while inactive, the number is kept
    // for the next SetActive(true).
    void SetTarget(int32_t target) override;
    int32_t GetTarget() const override { return m_target; }
    void SetActive(bool active) override;
    bool IsActive() const override { return m_active; }
    bool HasEventReverb() const { return m_eventReverb != nullptr; }
    // The layer goes first: forget what it made.
    void Detach() { m_eventReverb = nullptr; }

private:
    void SwitchOff();
    void SwitchOn();
    void CreateEventReverb();
    void ReleaseEventReverb();

    CFMODdesigner_SoundSystem& m_core;
    NPlatform::SSoundReverbProperties m_properties;
    // A new reverb is not heard until SetActive(true), and then as the global reverb unless
    // SetTarget was called.
    bool m_active = false;
    int32_t m_target = 0;
    // Null until target 2 is first activated, and null again once the target changes.
    NPlatform::CSoundReverb* m_eventReverb = nullptr;
};

// Occlusion shape whose polygons are fixed at construction; afterwards it can be moved, scaled,
// turned, switched and given new occlusion values.
class CFMODdesigner_Geometry final : public IGeometry
{
public:
    CFMODdesigner_Geometry(CFMODdesigner_SoundSystem& core, const SGeometryDescription& description,
                           const CVector3f& position, int32_t maxPolygons, int32_t maxVertices);
    ~CFMODdesigner_Geometry() override;
    CFMODdesigner_Geometry(const CFMODdesigner_Geometry&) = delete;
    CFMODdesigner_Geometry& operator=(const CFMODdesigner_Geometry&) = delete;

    // Following takes effect at once and is then kept up by Update, which has to be called
    // regularly.
    void SetFollowListener(bool follow) override;
    bool IsFollowingListener() const override { return m_followListener; }
    CVector3f GetPosition() const override { return m_position; }
    void SetPosition(const CVector3f& position) override;
    void SetScale(const CVector3f& scale) override;
    void SetRotation(const CVector3f& forward, const CVector3f& up) override;
    float GetDirectOcclusion() const override { return m_directOcclusion; }
    float GetReverbOcclusion() const override { return m_reverbOcclusion; }
    void SetOcclusion(float direct, float reverb) override { SetOcclusion(&direct, &reverb); }
    // A null value keeps the one held.
    void SetOcclusion(const float* direct, const float* reverb);
    void SetActive(bool active) override;
    bool IsActive() const override { return m_active; }
    void Update(float dt) override;

    bool HasLayerGeometry() const { return m_geometry != nullptr; }
    int32_t GetNumPolygons() const;
    // Drops the pointer without releasing it, so the destructor and the setters leave the layer
    // alone from then on.
    void Detach() { m_geometry = nullptr; }

private:
    CFMODdesigner_SoundSystem& m_core;
    NPlatform::CSoundGeometry* m_geometry = nullptr;
    // Starts active, unlike a reverb; SetActive(true) on new geometry therefore does nothing.
    bool m_active = true;
    bool m_followListener = false;
    CVector3f m_position;
    float m_directOcclusion = 0.0f;
    float m_reverbOcclusion = 0.0f;
};
} // namespace NSoundLibrary
