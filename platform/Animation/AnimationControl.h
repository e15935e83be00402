#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace NPlatform
{
struct SAnimBinding;
class CAnimControl;

// Told when the control's local time wraps and when an ease ends.
class IAnimControlListener
{
public:
    virtual ~IAnimControlListener() = default;
    // The local time passed the end (loops > 0 wraps) and was wrapped.
    virtual void LoopOverflow(CAnimControl& control, float deltaTime, int loops) = 0;
    // The local time passed the start going backwards (loops < 0 wraps).
    virtual void LoopUnderflow(CAnimControl& control, float deltaTime, int loops) = 0;
    virtual void EasedIn(CAnimControl&) {}
    virtual void EasedOut(CAnimControl&) {}
};

// Plays one clip through a binding: local time, speed, weight and easing.
// The clip cycles without a limit; listeners decide what a wrap means.
class CAnimControl
{
public:
    enum EEaseStatus : int
    {
        EASING_IN = 0,
        EASED_IN = 1,
        EASING_OUT = 2,
        EASED_OUT = 3,
    };

    // Ease weights below this duration are immediate.
    static constexpr float kMinimumEaseDuration = 1.1920929e-7f;
    static constexpr float kImmediateInverseDuration = 3.40282e38f;

    explicit CAnimControl(std::shared_ptr<const SAnimBinding> binding);

    const SAnimBinding& GetBinding() const { return *m_binding; }
    float GetDuration() const { return m_duration; }

    float GetLocalTime() const { return m_localTime; }
    void SetLocalTime(float time) { m_localTime = time; }
    float GetPlaybackSpeed() const { return m_playbackSpeed; }
    void SetPlaybackSpeed(float speed) { m_playbackSpeed = speed; }
    float GetMasterWeight() const { return m_masterWeight; }
    void SetMasterWeight(float weight) { m_masterWeight = weight; }
    // Master weight times the ease curve's value.
    float GetWeight() const;

    // Bezier control points of the curves that map the ease fraction to a
    // weight.
    void SetEaseInCurve(float p0, float p1, float p2, float p3);
    void SetEaseOutCurve(float p0, float p1, float p2, float p3);
    // Start an ease; the result is the time it will take.
    float EaseIn(float duration);
    float EaseOut(float duration);
    EEaseStatus GetEaseStatus() const { return m_easeStatus; }
    float GetEaseFraction() const { return m_easeFraction; }
    float GetEaseInverseDuration() const { return m_easeInverseDuration; }

    // Listeners are not owned; each is called once per wrapping update.
    void AddListener(IAnimControlListener* listener);
    void RemoveListener(IAnimControlListener* listener);

    // Advances the ease and the local time by deltaTime (times the speed for
    // the local time).
    void Update(float deltaTime);
    // Where the local time would be after deltaTime, and how many wraps
    // (negative backwards) the step would make. Changes nothing.
    void GetFutureTime(float deltaTime, float& localTime, int& loops) const;

private:
    void UpdateEase(float deltaTime);

    std::shared_ptr<const SAnimBinding> m_binding;
    float m_duration = 0.0f;
    float m_localTime = 0.0f;
    float m_playbackSpeed = 1.0f;
    float m_masterWeight = 1.0f;
    float m_easeInCurve[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_easeOutCurve[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    float m_easeFraction = 0.0f;
    float m_easeInverseDuration = kImmediateInverseDuration;
    EEaseStatus m_easeStatus = EASED_IN;
    std::vector<IAnimControlListener*> m_listeners;
};
} // namespace NPlatform
