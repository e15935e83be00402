#pragma once
#include "Game/Effects/EffectComponent.h"

// Components read but never played: a visual post effect and an in-game
// cut scene make no instance.
class CECD_VisualPostEffect final : public CInertComponentDescription
{
public:
    using CInertComponentDescription::CInertComponentDescription;
};

class CECD_InGameCutScene final : public CInertComponentDescription
{
public:
    using CInertComponentDescription::CInertComponentDescription;
};
