/*
 * Keeps occluding polygons under one shared placement and answers line queries against them. The
 * setters change the placement or the polygon list, and Occlude reads both on each query, so
 * changes take effect at once.
 */
#pragma once
#include "platform/Sound/SoundEvent.h"

#include <array>
#include <vector>

namespace NPlatform
{
class CSoundPlayback;

class CSoundGeometryImpl final : public CSoundGeometry
{
public:
    using Vec3 = std::array<float, 3>;

    CSoundGeometryImpl(CSoundPlayback& owner, int32_t maxPolygons, int32_t maxVertices);

    int32_t AddPolygon(float directOcclusion, float reverbOcclusion, bool doubleSided, int32_t vertexCount,
                       const float* vertices, int32_t* index) override;
    int32_t GetNumPolygons(int32_t& count) const override;
    int32_t SetPolygonAttributes(int32_t index, float directOcclusion, float reverbOcclusion,
                                 bool doubleSided) override;
    int32_t SetPosition(const float* position) override;
    int32_t SetRotation(const float* forward, const float* up) override;
    int32_t SetScale(const float* scale) override;
    int32_t SetActive(bool active) override;
    int32_t GetActive(bool& active) const override;
    int32_t Release() override;

    // Occlude does not look at this flag; a caller that wants inactive geometry left out has to
    // ask first.
    bool IsActive() const { return m_active; }
    // Multiplies in how much of the line from `from` to `to` each crossed polygon lets through.
    void Occlude(const Vec3& from, const Vec3& to, float& directPass, float& reverbPass) const;

private:
    struct SPolygon
    {
        // Share of the sound blocked, clamped to 0..1 by the setters: 0 lets everything through, 1
        // nothing.
        float direct = 0.0f;
        float reverb = 0.0f;
        bool doubleSided = false;
        std::vector<Vec3> vertices; // in the geometry's own frame
    };

    Vec3 ToWorld(const Vec3& local) const;
    bool Crosses(const SPolygon& polygon, const Vec3& from, const Vec3& to) const;

    // Must outlive this object, since Release goes through it.
    CSoundPlayback& m_owner;
    const int32_t m_maxPolygons;
    const int32_t m_maxVertices;
    // Sum of the vertex counts in m_polygons; raise it with every polygon added, or the
    // m_maxVertices check goes wrong.
    int32_t m_vertexCount = 0;
    std::vector<SPolygon> m_polygons;
    Vec3 m_position{};
    // Right is derived in SetRotation from the other two axes. The defaults leave vertices
    // unrotated.
    Vec3 m_right{1.0f, 0.0f, 0.0f};
    Vec3 m_up{0.0f, 1.0f, 0.0f};
    Vec3 m_forward{0.0f, 0.0f, 1.0f};
    Vec3 m_scale{1.0f, 1.0f, 1.0f};
    bool m_active = true;
};
} // namespace NPlatform
