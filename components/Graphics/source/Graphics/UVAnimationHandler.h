#pragma once

namespace NGraphicsEngine
{
// Advances the texture-coordinate animations once per drawn frame.
class CUVAnimationHandler
{
public:
    void Update() { ++m_updates; }
    void Clear() { m_updates = 0; }
    int GetUpdateCount() const { return m_updates; }

private:
    int m_updates = 0;
};
} // namespace NGraphicsEngine
