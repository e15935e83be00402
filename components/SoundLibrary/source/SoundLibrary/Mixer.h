#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace NSoundLibrary
{
class IEnvelope;
class IMixerSound;
class IMixerEnvelope;

// A node of the volume tree: attached sounds play at the gain of the mixer,
// its parents, its fader and its envelopes.
class IMixer
{
public:
    virtual void SetParent(const std::shared_ptr<IMixer>& parent) = 0;
    virtual void AddChild(int32_t uid, const std::shared_ptr<IMixer>& child) = 0;
    virtual void RemoveChild(int32_t uid) = 0;
    virtual void RemoveAllChildren() = 0;
    virtual std::weak_ptr<IMixer> GetChild(int32_t uid) const = 0;
    virtual void AddSound(IMixerSound* sound) = 0;
    virtual void RemoveSound(IMixerSound* sound) = 0;
    virtual void RemoveAllSounds() = 0;
    virtual void SetVolume(float volume) = 0;
    // Dry: the volumes up the tree; wet: also every fader and envelope.
    virtual float GetGain(bool dry) const = 0;
    virtual void SetMuted(bool muted) = 0;
    virtual bool IsMuted() const = 0;
    virtual void SetFader(const std::shared_ptr<IEnvelope>& envelope) = 0;
    virtual std::shared_ptr<IMixerEnvelope> CreateEnvelope() = 0;
    virtual void Update(float dt) = 0;
    // Pushes the gains to the attached sounds, then to the children.
    virtual void Apply() = 0;
    virtual ~IMixer() = default;
};

// A factor on a mixer's wet gain, owned by whoever asked the mixer for it.
class IMixerEnvelope
{
public:
    virtual void SetActive(bool active) = 0;
    virtual bool IsActive() const = 0;
    virtual void SetValue(float value) = 0;
    virtual float GetValue() const = 0;
    virtual void SetEnvelope(const std::shared_ptr<IEnvelope>& envelope) = 0;
    virtual bool IsRunning() const = 0;
    virtual ~IMixerEnvelope() = default;
};

// A curve run once over the mixer's wet gain.
struct CMixerFader
{
    std::shared_ptr<IEnvelope> envelope;
    float time = 0.0f;

    // 1 without an envelope.
    float GetValue() const;
    float GetDuration() const;
};

class CMixerEnvelope final : public IMixerEnvelope
{
public:
    explicit CMixerEnvelope(std::weak_ptr<IMixer> mixer);

    void SetActive(bool active) override { m_active = active; }
    bool IsActive() const override { return m_active; }
    void SetValue(float value) override;
    float GetValue() const override;
    void SetEnvelope(const std::shared_ptr<IEnvelope>& envelope) override;
    bool IsRunning() const override;

    // The mixer's per-frame step: advances the curve, and drops it at its end.
    void Advance(float dt);
    bool HasState() const { return m_state != nullptr; }

private:
    void ApplyMixer() const;

    std::weak_ptr<IMixer> m_mixer;
    bool m_active = true;
    float m_value = 1.0f;
    std::shared_ptr<CMixerFader> m_state;
};

// The platform-independent mixer. Main thread only, except the attached
// sounds, which instances add and remove from any thread.
class CMixer : public IMixer
{
public:
    CMixer() = default;
    ~CMixer() override;
    CMixer(const CMixer&) = delete;
    CMixer& operator=(const CMixer&) = delete;

    // A mixer under a shared owner, knowing itself (what its envelopes keep).
    static std::shared_ptr<CMixer> Create();
    void SetSelf(const std::weak_ptr<IMixer>& self) { m_self = self; }

    void SetParent(const std::shared_ptr<IMixer>& parent) override { m_parent = parent; }
    void AddChild(int32_t uid, const std::shared_ptr<IMixer>& child) override;
    void RemoveChild(int32_t uid) override { m_children.erase(uid); }
    void RemoveAllChildren() override { m_children.clear(); }
    std::weak_ptr<IMixer> GetChild(int32_t uid) const override;
    void AddSound(IMixerSound* sound) override;
    void RemoveSound(IMixerSound* sound) override;
    void RemoveAllSounds() override;
    void SetVolume(float volume) override;
    float GetGain(bool dry) const override;
    void SetMuted(bool muted) override;
    bool IsMuted() const override { return m_muted; }
    void SetFader(const std::shared_ptr<IEnvelope>& envelope) override;
    std::shared_ptr<IMixerEnvelope> CreateEnvelope() override;
    void Update(float dt) override;
    void Apply() override;

    float GetVolume() const { return m_volume; }
    std::weak_ptr<IMixer> GetParent() const { return m_parent; }
    size_t GetSoundCount() const;
    size_t GetEnvelopeCount() const { return m_envelopes.size(); }

private:
    std::weak_ptr<IMixer> m_self;
    std::weak_ptr<IMixer> m_parent;
    std::map<int32_t, std::weak_ptr<IMixer>> m_children;
    mutable std::mutex m_soundsLock;
    std::set<IMixerSound*> m_sounds;
    float m_volume = 1.0f;
    bool m_muted = false;
    std::shared_ptr<CMixerFader> m_fader;
    std::vector<std::weak_ptr<CMixerEnvelope>> m_envelopes;
};
} // namespace NSoundLibrary
