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

// Sound, particle, decal and sound post-effect components: known by type so
// that their slots in a description hold; they play nothing until their
// instances are written.
class CECD_Sound final : public CInertComponentDescription
{
public:
    using CInertComponentDescription::CInertComponentDescription;
};

class CECD_VisualParticleSystem final : public CInertComponentDescription
{
public:
    using CInertComponentDescription::CInertComponentDescription;
};

class CECD_VisualDecal final : public CInertComponentDescription
{
public:
    using CInertComponentDescription::CInertComponentDescription;
};

class CECD_SoundPostEffect final : public CInertComponentDescription
{
public:
    using CInertComponentDescription::CInertComponentDescription;
};
