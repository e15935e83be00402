/*
 * Layers one character description over another: the listed texts replace the target's only where
 * the source has them set, while plain values and hit reactions are taken over regardless.
 */
#include "Game/Character/CharacterInfo.h"

CCharacterInfo::CCharacterInfo() = default;

namespace
{
void MergeTextIfSet(std::string& target, const std::string& source)
{
    if (!source.empty())
        target = source;
}
} // namespace

// CopyFrom runs first, so the assignments after it have the last word. Health and the other plain
// values are copied even when they are zero in the source.
void CCharacterInfo::MergeFrom(const CCharacterInfo& source)
{
    CopyFrom(source);
    noPathfindingAgent = source.noPathfindingAgent;
    health = source.health;
    furtherInteger = source.furtherInteger;
    // The first pair spells out its type so that the bare braces after it can take the same one.
    // An empty source text leaves the target's text as it stands at this point.
    for (auto [target, from] : {std::pair{&handsModel, &source.handsModel},
                                {&skeleton, &source.skeleton},
                                {&fullBodyAnimationSet, &source.fullBodyAnimationSet},
                                {&upperBodyAnimationSet, &source.upperBodyAnimationSet},
                                {&rightArmAnimationSet, &source.rightArmAnimationSet},
                                {&leftArmAnimationSet, &source.leftArmAnimationSet},
                                {&furtherTexts[1], &source.furtherTexts[1]},
                                {&furtherTexts[2], &source.furtherTexts[2]},
                                {&baseStateMachine, &source.baseStateMachine},
                                {&upperBodyStateMachine, &source.upperBodyStateMachine},
                                {&leftArmStateMachine, &source.leftArmStateMachine},
                                {&rightArmStateMachine, &source.rightArmStateMachine},
                                {&effectFileName, &source.effectFileName}})
        MergeTextIfSet(*target, *from);
    hitReaction = source.hitReaction;
}
