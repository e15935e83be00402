#pragma once
#include <array>
#include <cstdint>
#include <string>

// What a body is made from: names, the variation seed and size, combat
// values, health, armour and weapon. The character system reads what its
// bodies use.
struct CCharacterInfo
{
    static constexpr size_t kCombatValues = 9;
    static constexpr size_t kArmorValues = 6;

    std::string name;
    std::string secondName;
    bool useName = true;
    bool useSeedAndCount = false;
    int32_t seed = 0;
    int32_t count = 100;
    int32_t bodyValue = 0;
    std::array<float, kCombatValues> combat{};
    float health = 100.0f;
    std::array<float, kArmorValues> armor{};
    std::string weapon;
};
