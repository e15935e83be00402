#pragma once
#include "Base/Quaternion.h"
#include "Base/Vector.h"
#include "platform/Animation/AnimationControl.h"

#include <cstdint>
#include <memory>

namespace NPlatform
{
struct SAnimBinding;
}

namespace NAnimationSystem
{
class IAnimation;
class ISkeleton;

// Decides what a wrap of the local time means: mode 1 holds the end that
// was passed (play once), mode 0 lets the clip cycle.
class CLoopHelper final : public NPlatform::IAnimControlListener
{
public:
    explicit CLoopHelper(std::shared_ptr<const IAnimation> animation);

    int32_t GetMode() const { return m_mode; }
    void SetMode(int32_t mode) { m_mode = mode; }

    void LoopOverflow(NPlatform::CAnimControl& control, float deltaTime, int loops) override;
    void LoopUnderflow(NPlatform::CAnimControl& control, float deltaTime, int loops) override;

private:
    std::shared_ptr<const IAnimation> m_animation;
    int32_t m_mode = 1;
};

// A clip being played for one character layer.
class IAnimationInstance
{
public:
    // Plays once until its users say otherwise; the control runs on the
    // binding read from the animation's file.
    explicit IAnimationInstance(std::shared_ptr<const IAnimation> animation);
    ~IAnimationInstance();
    IAnimationInstance(const IAnimationInstance&) = delete;
    IAnimationInstance& operator=(const IAnimationInstance&) = delete;

    // Binds each track to the first bone named like its annotation, or like
    // it with "_AnimationTrack" after it (-1 when none), and starts a new
    // control on that binding.
    void MapToSkeleton(const std::shared_ptr<const ISkeleton>& skeleton);

    // Play once only: the end (less the early-finish time) is reached, or
    // the start when playing backwards or paused short of the end.
    bool IsFinished() const;
    // A cycling clip: the step wraps. Otherwise IsFinished.
    bool WillFinish(float step) const;
    // Ends any ease at once and eases in over `seconds` from where it stands.
    void RestartEaseIn(float seconds);

    // The root motion extracted at the current local time; zero and the
    // identity for a clip without it.
    CVector3f GetReferenceFrameTranslation() const;
    CQuaternion GetReferenceFrameRotation() const;

    NPlatform::CAnimControl& GetControl() { return *m_control; }
    const NPlatform::CAnimControl& GetControl() const { return *m_control; }
    CLoopHelper& GetLoopHelper() { return m_loopHelper; }
    const CLoopHelper& GetLoopHelper() const { return m_loopHelper; }
    const std::shared_ptr<const IAnimation>& GetAnimation() const { return m_animation; }
    // Null until mapped onto a skeleton.
    const NPlatform::SAnimBinding* GetOwnBinding() const { return m_ownBinding.get(); }
    float GetEarlyFinishTime() const { return m_earlyFinishTime; }
    void SetEarlyFinishTime(float seconds) { m_earlyFinishTime = seconds; }
    float GetDuration() const { return m_duration; }
    // How the layer weighs this clip's root motion while it eases: 0 not
    // while easing out, 1 not while easing in, 2 always with the eased weight.
    int32_t GetReferenceFrameBlendMode() const { return m_referenceFrameBlendMode; }
    void SetReferenceFrameBlendMode(int32_t mode) { m_referenceFrameBlendMode = mode; }
    // Plays over the layers below instead of replacing them.
    bool IsAdditive() const { return m_additive; }
    void SetAdditive(bool additive) { m_additive = additive; }

private:
    void CreateControl(std::shared_ptr<const NPlatform::SAnimBinding> binding);

    std::shared_ptr<const IAnimation> m_animation;
    float m_earlyFinishTime = 0.0f;
    CLoopHelper m_loopHelper;
    std::unique_ptr<NPlatform::CAnimControl> m_control;
    std::shared_ptr<const NPlatform::SAnimBinding> m_ownBinding;
    float m_duration = 0.0f;
    int32_t m_referenceFrameBlendMode = 2;
    bool m_additive = false;
};

// The weights handed over when tracks are sampled: 256 of 1.0.
const float* GetTrackWeightTable();
constexpr int kTrackWeightCount = 256;
} // namespace NAnimationSystem
