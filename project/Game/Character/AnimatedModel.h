#pragma once
#include "Base/Rtti.h"

namespace NCharacterSystem
{
class ICharacterAnimationSource;
}

// A model that plays its own animations outside any character. It grows
// with the animated-model classes; so far it knows its animation control.
class CAnimatedModel : public CRtti
{
    RTTI_CLASS_IDENTITY("CAnimatedModel", CRtti)

public:
    // Null without one.
    NCharacterSystem::ICharacterAnimationSource* GetAnimationSource() const { return m_animation; }
    void SetAnimationSource(NCharacterSystem::ICharacterAnimationSource* animation)
    {
        m_animation = animation;
    }

private:
    NCharacterSystem::ICharacterAnimationSource* m_animation = nullptr;
};
