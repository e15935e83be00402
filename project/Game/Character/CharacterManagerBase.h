#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <vector>

namespace NCharacterSystem
{
class CCharacterBase;

// The list of every character in the world, in the order added, which the
// per-frame character update walks. Main thread.
class CCharacterManagerBase : public IAppSystem
{
public:
    CCharacterManagerBase() = default;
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
    // Every occurrence; the others keep their order.
    void RemoveCharacter(CCharacterBase* character);

    const std::vector<CCharacterBase*>& GetCharacters() const { return m_characters; }
    int32_t GetEnableRange() const { return m_enableRange; }

private:
    std::vector<CCharacterBase*> m_characters;
    int32_t m_enableRange = 0;
};
} // namespace NCharacterSystem
