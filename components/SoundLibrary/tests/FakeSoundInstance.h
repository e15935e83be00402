/*
 * Stands in for the sound library in tests, so that code driving sounds through the interfaces can
 * run without audio and be checked afterwards. CFakeSound hands out CFakeSoundInstance objects and
 * keeps a shared pointer to each in made, which lets a test inspect an instance even after the
 * code under test has dropped it. The instance turns calls into public fields: counters and lists
 * for what was asked, plain values for state. Tests write some of those fields beforehand,
 * directly or through prepare, to choose the answers given later.
 */
#pragma once
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundUtilities.h"

#include <functional>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NSoundTest
{
using namespace NSoundLibrary;

// An instance that records what it is asked; Start answers `startAnswer`.
class CFakeSoundInstance final : public ISoundInstance, public ISound3DInterface
{
public:
    explicit CFakeSoundInstance(int instanceId = 0) : id(instanceId) {}

    // Equals the index in CFakeSound::made for instances created there; clones get the source's id
    // plus 100.
    int id;
    bool startAnswer = true;
    bool playing = false;
    bool paused = false;
    int starts = 0;
    // One entry per Stop call in call order, so the size is the number of stops and each element
    // tells whether that stop was immediate.
    std::vector<bool> stops; // immediate flags
    std::vector<int32_t> keyOffs;
    // Holds only indices that were set; reading any other index gives 0 without adding an entry.
    std::map<int32_t, float> parameters;
    CVector3f position;
    // Named parameters with their ranges, for GetParameterIndex and GetParameterRange.
    std::map<std::string, int32_t> parameterIndices;
    // Upper bounds by parameter index; the lower bound is fixed at 0. Filled separately from
    // parameterIndices, so a named parameter may have no range.
    std::map<int32_t, float> parameterMaxima;
    std::vector<SSoundCondition> conditions;
    // Null until SetSyncPointCallback is called, which makes firing a sync point before that a
    // no-op. The context is a raw pointer handed back unchanged, so its owner must keep it valid
    // while sync points can still fire.
    SoundSyncPointCallback syncCallback = nullptr;
    void* syncContext = nullptr;

    // Reports a sync point as the playing sound would.
    void FireSyncPoint()
    {
        if (syncCallback)
            syncCallback("mark", 0, syncContext);
    }

    // The empty overrides leave no trace, so a test cannot tell from this object whether a mixer
    // was attached or its gains were set.
    void SetMixer(const std::shared_ptr<IMixer>&) override {}
    void DetachFromMixer() override {}
    void SetIgnoreMixerModulation(bool) override {}
    void SetMixerGains(float, float) override {}
    // Carries over the parameter values only. Playing state, recorded calls, named parameters and
    // startAnswer begin at their defaults, and the clone is not added to CFakeSound::made, so the
    // caller's pointer is the only owner. A clone of instance 2 has id 102.
    void Clone(std::shared_ptr<ISoundInstance>& out) override
    {
        auto clone = std::make_shared<CFakeSoundInstance>(id + 100);
        clone->parameters = parameters;
        out = clone;
    }
    float GetParameterValue(int32_t index) const override
    {
        const auto found = parameters.find(index);
        return found == parameters.end() ? 0.0f : found->second;
    }
    // Stores the value as given, without clamping it to the range in parameterMaxima.
    void SetParameterValue(int32_t index, float value) override { parameters[index] = value; }
    void KeyOff(int32_t index) override { keyOffs.push_back(index); }
    int32_t GetParameterIndex(const std::string& name) const override
    {
        const auto found = parameterIndices.find(name);
        return found == parameterIndices.end() ? -1 : found->second;
    }
    std::string GetParameterName(int32_t) const override { return {}; }
    int32_t GetNumParameters() const override { return int32_t(parameterIndices.size()); }
    // For an index without a maximum both outputs stay untouched, so callers must initialise them
    // before the call.
    void GetParameterRange(int32_t index, float& minimum, float& maximum) const override
    {
        const auto found = parameterMaxima.find(index);
        if (found == parameterMaxima.end())
            return;
        minimum = 0.0f;
        maximum = found->second;
    }
    bool Start() override
    {
        ++starts;
        // A refused start does not silence an instance that already plays: with playing true and
        // startAnswer false the call returns false, yet playing stays true.
        playing = playing || startAnswer;
        return startAnswer;
    }
    bool Stop(bool immediate) override
    {
        stops.push_back(immediate);
        // Only playing is cleared; paused keeps its last value, since the two flags are
        // independent here.
        playing = false;
        return true;
    }
    bool IsPlaying() const override { return playing; }
    bool SetPaused(bool value) override
    {
        paused = value;
        return true;
    }
    bool IsPaused() const override { return paused; }
    void AddPlayCondition(const SSoundCondition& condition) override { conditions.push_back(condition); }
    void ClearPlayConditions() override { conditions.clear(); }
    std::weak_ptr<ISound2DInterface> Get2DInterface() override { return {}; }
    ISound2DInterface* Get2DInterfacePointer() override { return nullptr; }
    std::weak_ptr<ISound3DInterface> Get3DInterface() override { return {}; }
    // The raw pointer is the only route to the 3D interface, as the weak variants return empty
    // pointers. It refers to this very object and is valid only while the instance lives.
    ISound3DInterface* Get3DInterfacePointer() override { return this; }
    std::weak_ptr<ISound> GetSound() override { return {}; }
    void SetUserData(void*) override {}
    void GetUserData(void*& out) const override { out = nullptr; }
    void SetSyncPointCallback(SoundSyncPointCallback callback, void* context) override
    {
        syncCallback = callback;
        syncContext = context;
    }
    void Reset() override {}
    void Update(float) override {}
    std::weak_ptr<ISound3DInterface> Get3DInterfaceWeak() override { return {}; }

    float GetScale() const override { return 1.0f; }
    void SetScale(float) override {}
    CVector3f GetPosition() const override { return position; }
    CVector3f GetVelocity() const override { return {}; }
    CVector3f GetVector() const override { return {}; }
    void SetPosition(const CVector3f& value) override { position = value; }
    void SetVelocity(const CVector3f&) override {}
    void SetVector(const CVector3f&) override {}
    float GetDirectOcclusion() const override { return 0.0f; }
    float GetReverbOcclusion() const override { return 0.0f; }
    void SetDirectOcclusion(float) override {}
    void SetReverbOcclusion(float) override {}
};
} // namespace NSoundTest

namespace NSoundTest
{
// A sound whose instances are fake ones, kept for the test to look at.
class CFakeSound final : public ISound
{
public:
    // In creation order. Holding shared ownership means instances outlive their users until the
    // test clears this list or destroys the sound.
    std::vector<std::shared_ptr<CFakeSoundInstance>> made;
    // Runs on every new instance.
    std::function<void(CFakeSoundInstance&)> prepare;

    int32_t GetId() const override { return 0; }
    std::string GetName() const override { return "fake"; }
    float GetParameterValue(int32_t) const override { return 0.0f; }
    void SetParameterValue(int32_t, float) override {}
    int32_t GetParameterIndex(const std::string&) const override { return -1; }
    std::string GetParameterName(int32_t) const override { return {}; }
    int32_t GetNumParameters() const override { return 0; }
    void GetParameterRange(int32_t, float&, float&) const override {}
    bool Play() override { return true; }
    bool Stop() override { return true; }
    bool IsPlaying() const override { return false; }
    std::weak_ptr<ISound2DInterface> Get2DInterface() override { return {}; }
    ISound2DInterface* Get2DInterfacePointer() override { return nullptr; }
    std::weak_ptr<ISound3DInterface> Get3DInterface() override { return {}; }
    ISound3DInterface* Get3DInterfacePointer() override { return nullptr; }
    std::shared_ptr<ISoundInstance> CreateInstance(const std::shared_ptr<IMixer>&) override
    {
        // The id is taken from the size before the push, so the first instance gets 0 and the next
        // 1.
        made.push_back(std::make_shared<CFakeSoundInstance>(int(made.size())));
        // Runs before the caller sees the instance, so a test can set startAnswer or parameters in
        // time for the first Start. It must not create another instance on this sound, because the
        // return below takes whatever is last in the list.
        if (prepare)
            prepare(*made.back());
        return made.back();
    }
    int32_t GetNumPlaying() const override { return 0; }
    // Counts every entry in made, including instances that the code under test has already
    // released.
    int32_t GetNumInstances() const override { return int32_t(made.size()); }
    void SetMixer(const std::weak_ptr<IMixer>&) override {}
    void SetIgnoreMixerModulation(bool) override {}
    void Reset() override {}
    void Update(float) override {}
};
} // namespace NSoundTest
