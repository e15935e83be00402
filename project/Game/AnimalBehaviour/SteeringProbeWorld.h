#pragma once

namespace NSteeringProbes
{
class IProbeWorld;
}

// The running game's terrain, trees, models and characters for the probes.
const NSteeringProbes::IProbeWorld& GetGameProbeWorld();
