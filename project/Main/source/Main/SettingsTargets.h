#pragma once

class CSettingsManager;
class ISettingsTargets;

// The systems above the framework that the settings manager's apply step
// reaches; lives until the process ends.
ISettingsTargets& GetSettingsTargets();

// Hands the settings manager its targets (in SystemTable.cpp, with every
// other upward seam). Before the window exists, ahead of its initialisation.
void InstallSettingsTargets(CSettingsManager& settings);

// The head tracker's program identity from the project's settings node of
// the input device manager; before the devices are created.
void ConfigureHeadTracker();
