#pragma once

// Which service environment this build talks to: 0 local, 1 dev, 2 beta,
// 3 live. It also names the per-build settings files.
constexpr int kBuildEnvironment = 3;

inline const char* BuildEnvironmentName(int environment)
{
    switch (environment)
    {
    case 1:
        return "dev";
    case 2:
        return "beta";
    case 3:
        return "live";
    default:
        return "local";
    }
}
