#pragma once

class CSettingsManager;

// Hands the settings manager the systems above the framework that its apply
// step reaches. Before the window exists, ahead of its initialisation.
void InstallSettingsTargets(CSettingsManager& settings);

// The head tracker's program identity from the project's settings node of
// the input device manager; before the devices are created.
void ConfigureHeadTracker();
