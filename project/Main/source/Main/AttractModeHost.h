#pragma once

class IAttractModeHost;

// What the attract mode reaches above the framework: the render engine's
// screen fade and movie drawing, and the sound system. Lives until the
// process ends; handed to CAttractMode's constructor by its owner.
IAttractModeHost& GetAttractModeHost();
