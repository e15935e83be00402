/*
 * Holds the user's settings as a table of integers, with a rule per index giving the start value
 * and the accepted range. The constructor and InitializeSystem both fill the table from those
 * rules. Range checking is a separate step: StoreSetting tests only the index, so a caller that
 * wants the range kept asks IsValidValue first. ApplySettings clears the flag that SetVideoChanged
 * raised.
 */
#include "GameSystem/SettingsManager.h"

#include "GameSystem/BuildEnvironment.h"
#include "platform/System/Folders.h"

namespace
{
struct SSettingRule
{
    int defaultValue;
    int minimum;
    int maximum; // minimum > maximum: no value is accepted
};

constexpr SSettingRule kNone{-1, 1, 0};

// The position in this list is the setting's index, so an entry inserted or moved shifts the rules
// after it; E_SETTING_ANISOTROPY is 31 and reads {0, 0, 4}. Defaults are stored without a range
// check: entry 28 starts at -1 although it accepts 0 to 1.
constexpr SSettingRule kRules[CSettingsManager::kSettingCount] = {
    {100, 0, 100}, {100, 0, 100}, {100, 0, 100}, {50, 0, 100},   {100, 0, 100}, {0, 0, 1},    {1, 0, 2},
    {0, 0, 1},     {0, 0, 1},     {2, 0, 2},     {0, 0, 1},      {1, 0, 2},     {1, 0, 2},    {1, 0, 2},
    {1, 0, 1},     {0, 0, 1},     {0, 0, 1},     {1, 0, 1},      {0, 0, 1},     {50, 1, 0},   {50, 1, 0},
    kNone,         kNone,         kNone,         {2, 0, 2},      kNone,         kNone,        kNone,
    {-1, 0, 1},    {5000, 0, 100}, {5000, 0, 100}, {0, 0, 4},    {0, -1, 1},    {1, 0, 2},    {1, 0, 2},
    {2, 0, 2},     {1, 0, 1},     {0, 0, 3},     {-1, 1, 0},
};
} // namespace

CSettingsManager::CSettingsManager()
{
    for (int i = 0; i < kSettingCount; ++i)
        m_values[i] = kRules[i].defaultValue;
    // Lasts until InitializeSystem, whose reset puts the rule's default of 0 back.
    m_values[37] = 1;
}

bool CSettingsManager::InitializeSystem(const CPropertyContainer*)
{
    ResetAllDefaults();
    return true;
}

void CSettingsManager::ResetAllDefaults()
{
    for (int i = 0; i < kSettingCount; ++i)
        m_values[i] = kRules[i].defaultValue;
}

bool CSettingsManager::IsValidValue(int value, int index) const
{
    if (index < 0 || index > 37)
        return false;
    return value >= kRules[index].minimum && value <= kRules[index].maximum;
}

int CSettingsManager::GetSetting(int index) const
{
    // A bad index gives 0, which a caller can't tell from a stored 0.
    return index >= 0 && index < kSettingCount ? m_values[index] : 0;
}

void CSettingsManager::StoreSetting(int index, int value)
{
    if (index >= 0 && index < kSettingCount)
        m_values[index] = value;
}

void CSettingsManager::ApplySettings(bool all)
{
    // The systems the groups apply to take their values when they exist;
    // until then an apply only settles the flags.
    (void)all;
    m_videoChanged = false;
}

void CSettingsManager::SetSettingsFileName(const std::string& folder)
{
    m_fileName = NPlatform::PathAppend(folder, std::string("TheTervokSettings_") + BuildEnvironmentName(kBuildEnvironment) + ".bin");
}

bool CSettingsManager::LoadSettingsFile()
{
    // Property files are not read yet: the defaults stand.
    return false;
}
