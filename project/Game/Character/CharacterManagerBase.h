#pragma once
#include "Base/AppSystem.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace NCharacterSystem
{
class CAnimationSamplingGroup;
class CCharacterBase;

// The list of every character in the world, in the order added, which the
// per-frame character update walks. Main thread.
class CCharacterManagerBase : public IAppSystem
{
public:
    CCharacterManagerBase();
    ~CCharacterManagerBase() override;
    CCharacterManagerBase(const CCharacterManagerBase&) = delete;
    CCharacterManagerBase& operator=(const CCharacterManagerBase&) = delete;

    // Registers the base state and condition types, then reads
    // "character_enable_range"; false when the key is missing.
    bool InitializeSystem(const CPropertyContainer* settings) override;
    virtual void AddCharacter(CCharacterBase* character);
    virtual void SetPlayerActive(bool disabled, bool flag)
    {
        (void)disabled;
        (void)flag;
    }
    // The player's update, run as the RUN state's "update_player_proxy_id"
    // job; nothing without a player.
    virtual void UpdatePlayerProxy() {}
    // Every occurrence; the others keep their order.
    void RemoveCharacter(CCharacterBase* character);

    const std::vector<CCharacterBase*>& GetCharacters() const { return m_characters; }
    int32_t GetEnableRange() const { return m_enableRange; }
    // The two crowd sampling groups the character update advances.
    CAnimationSamplingGroup& GetSamplingGroup(size_t index) { return *m_samplingGroups[index]; }
    static constexpr size_t kSamplingGroupCount = 2;

private:
    std::array<std::unique_ptr<CAnimationSamplingGroup>, kSamplingGroupCount> m_samplingGroups;
    std::vector<CCharacterBase*> m_characters;
    int32_t m_enableRange = 0;
};
} // namespace NCharacterSystem
