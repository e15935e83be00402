#pragma once
#include "Base/AppSystem.h"

#include <string>

// The user's settings: a fixed table of integer values, their validity rules
// and the flags that tell the apply step which groups changed.
class CSettingsManager : public IAppSystem, public CSingle<CSettingsManager>
{
public:
    static constexpr int kSettingCount = 39;

    enum ESetting
    {
        E_SETTING_SCENE_COMPLEXITY = 24,
        E_SETTING_ANISOTROPY = 31,
        E_SETTING_TEXTURE_QUALITY = 35,
    };

    CSettingsManager();
    const char* GetName() const override { return "CSettingsManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // The validity rule of an index (0 to 37); false outside it.
    bool IsValidValue(int value, int index) const;
    int GetSetting(int index) const;
    // Stores without applying.
    void StoreSetting(int index, int value);
    void SetVideoChanged() { m_videoChanged = true; }
    bool IsVideoChanged() const { return m_videoChanged; }
    void ApplySettings(bool all);

    void SetSettingsFileName(const std::string& folder);
    const std::string& GetSettingsFileName() const { return m_fileName; }
    bool LoadSettingsFile();

private:
    void ResetAllDefaults();

    int m_values[kSettingCount];
    bool m_videoChanged = false;
    std::string m_fileName;
};
