#pragma once

// The vegetation of one climate zone as its file made it. It grows with the
// vegetation builder; so far it counts what the builder was asked to do.
class CVegetationSet
{
public:
    // The zone's file is in: its collision is built.
    void CreateCollision() { ++m_collisionBuilds; }
    // The zone was left: its models go.
    void ReleaseModels() { ++m_releases; }

    int GetCollisionBuildCount() const { return m_collisionBuilds; }
    int GetReleaseCount() const { return m_releases; }

private:
    int m_collisionBuilds = 0;
    int m_releases = 0;
};
