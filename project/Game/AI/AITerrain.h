#pragma once

class IAITerrain;

// The landscape's terrain as the AI's terrain tests read it.
const IAITerrain& GetLandscapeAITerrain();
