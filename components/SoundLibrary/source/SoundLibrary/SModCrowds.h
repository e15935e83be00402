/*
 * Declares the crowds module and the interface a group implements to be heard through it. The
 * module keeps weak references to the sources passed to AddSource and reads them afresh in
 * UpdateEx, so a source needs no removal call. Descriptions and instances are both indexed by
 * description uid, but the two tables have sizes of their own.
 */
#pragma once
#include "Base/Vector.h"
#include "SoundLibrary/SoundEnvelopes.h"
#include "SoundLibrary/SoundModule.h"

#include <limits>
#include <memory>
#include <vector>

namespace NSoundLibrary
{
class ISoundInstance;

// A group the game registers with the crowds module: what kind of crowd
// sound it is, how many members it stands for and where it is.
class ICrowdSoundSource
{
public:
    struct SConnectionValue
    {
        int32_t connection = 0;
        float value = 0.0f;
    };

    virtual ~ICrowdSoundSource() = default;
    virtual int32_t GetDescriptionUid() const = 0;
    virtual float GetSize() const = 0;
    virtual float GetDistanceToListener() const = 0;
    virtual CVector3f GetPosition() const = 0;
    // Goes to connection 3 of the instance as it is, without scaling or clamping.
    virtual float GetFurtherValue() const = 0;
    // The values are divided by the description's maxSize and clamped to 0..1 before they reach
    // the instance.
    virtual std::vector<SConnectionValue> GetConnectionValues() const = 0;
};

// One instance per kind of crowd sound, following the nearest sources of
// that kind and the size of the crowd around them.
class CSMod_Crowds : public CSMod_Base
{
public:
    struct SDescription
    {
        int32_t soundBankId = -1;
        int32_t soundId = -1;
        int32_t connectionSetupId = -1;
        float audibleRange = std::numeric_limits<float>::max();
        int32_t maxSize = -1;
    };

    CSMod_Crowds(bool enabled, uint32_t pauseCount);
    ~CSMod_Crowds() override;

    bool InitEx(const std::string& path) override;
    void LoadEx(bool flag) override;
    void UnloadEx() override;
    void OnEnabled(bool enabled) override;
    void SetPaused(bool paused) override;
    void UpdateEx(float dt) override;

    void AddSource(const std::weak_ptr<ICrowdSoundSource>& source) { m_sources.push_back(source); }

    const std::vector<SDescription>& GetDescriptions() const { return m_descriptions; }
    const std::vector<int32_t>& GetBankIds() const { return m_bankIds; }
    // The index is not checked: uid must be below GetInstanceSlotCount(). The pointer is empty
    // until a source of that uid has come within reach.
    const std::shared_ptr<ISoundInstance>& GetInstance(size_t uid) const { return m_instances[uid]; }
    size_t GetInstanceSlotCount() const { return m_instances.size(); }
    const CConnectionSetups& GetConnectionSetups() const { return m_connectionSetups; }

private:
    void ReadDescriptions(const CPropertyContainer& descriptions);
    void PrepareSlot(size_t uid, const SDescription& description, const ICrowdSoundSource& source);
    void SetConnection(ISoundInstance& instance, const SDescription& description, int32_t connection,
                       float value) const;
    void PlaceAtSource(ISoundInstance& instance, const SDescription& description,
                       const ICrowdSoundSource& source) const;
    void MixAudibleSources(size_t uid, ISoundInstance& instance);

    CConnectionSetups m_connectionSetups;
    std::vector<std::weak_ptr<ICrowdSoundSource>> m_sources;
    // Rebuilt by UpdateEx, nearest first. The owning pointers keep the sources alive through the
    // mix.
    std::vector<std::shared_ptr<ICrowdSoundSource>> m_audible;
    std::vector<SDescription> m_descriptions;
    // Filled on first need and then kept; stopping an instance does not empty its slot.
    std::vector<std::shared_ptr<ISoundInstance>> m_instances;
    std::vector<int32_t> m_bankIds;
};
} // namespace NSoundLibrary
