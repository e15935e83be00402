#pragma once
#include "Game/Character/CharacterBase.h"

#include <array>
#include <cstdint>
#include <string>

// What a game character is built from: the base description, the model and
// animation names, the hit reaction tuning and the animal kind.
class CCharacterInfo : public NCharacterSystem::CCharacterBaseInfo
{
public:
    static constexpr size_t kHitReactionValues = 9;
    static constexpr size_t kArmorValues = 6;
    static constexpr size_t kFurtherTexts = 3;
    // The animal kind that creates no animal character.
    static constexpr int32_t kNoAnimalKind = 4;

    CCharacterInfo();
    ~CCharacterInfo() override = default;
    CCharacterInfo(const CCharacterInfo&) = default;
    CCharacterInfo& operator=(const CCharacterInfo&) = default;

    // Takes over a given description: non-empty texts only, never the first
    // further text, and not the trailing flags, float and kind.
    void MergeFrom(const CCharacterInfo& source);

    bool noPathfindingAgent = false;
    // The description of the player's own character.
    bool isPlayer = false;
    float health = 50.0f;
    int32_t furtherInteger = 0;
    std::string handsModel;
    std::string skeleton;
    std::string fullBodyAnimationSet;
    std::string upperBodyAnimationSet;
    std::string rightArmAnimationSet;
    std::string leftArmAnimationSet;
    std::array<std::string, kFurtherTexts> furtherTexts;
    std::string baseStateMachine;
    std::string upperBodyStateMachine;
    std::string leftArmStateMachine;
    std::string rightArmStateMachine;
    // Stunt fall-off, major, extreme and maximum impact force; minor, major
    // and extreme multipliers; force decay speed; explosion impulse multiplier.
    std::array<float, kHitReactionValues> hitReaction{99.0f, 50.0f, 75.0f, 150.0f, 1.0f,
                                                      1.5f,  2.0f,  3.0f,  0.15f};
    std::string effectFileName;
    bool trailingFlag = true;
    float trailingFloat = 0.0f;
    bool trailingSecondFlag = false;
    int32_t characterKind = kNoAnimalKind;

    // What an AI agent's body adds: its second name, variation seed and
    // count, body value, armour and weapon.
    std::string secondName;
    bool useName = true;
    bool useSeedAndCount = false;
    int32_t seed = 0;
    int32_t count = 100;
    int32_t bodyValue = 0;
    std::array<float, kArmorValues> armor{};
    std::string weapon;
};
