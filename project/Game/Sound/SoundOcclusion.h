#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "SoundLibrary/SoundInterfaces.h"

#include <memory>

// An occluding shape in the sound core's geometry; events switch it on and
// off and move it. The shape comes from the subclass.
class CSoundOcclusionGeometry : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CSoundOcclusionGeometry", "CSoundOcclusionGeometry", CGameObject)

    CSoundOcclusionGeometry();
    ~CSoundOcclusionGeometry() override;

    void SetProperties(const CPropertyContainer& node) override;
    void SetTransform(const CMatrix4f& matrix) override;
    // False while no matrix was ever set.
    bool GetTransform(CMatrix4f& matrix) const override;
    void SetEnabled(bool enabled) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Nothing without a sound system.
    void CreateGeometry();

    bool IsGeometryEnabled() const { return m_enabled; }
    const NSoundLibrary::SGeometryDescription& GetDescription() const { return m_description; }
    const std::shared_ptr<NSoundLibrary::IGeometry>& GetGeometry() const { return m_geometry; }

protected:
    // A size key read: its half and the dirty mark.
    void ReadHalfSize(const CPropertyContainer& node, const char* key, float& half);
    // Rebuilds the geometry when the shape changed.
    void RebuildIfDirty();

    bool m_dirty = true;
    NSoundLibrary::SGeometryDescription m_description;

private:
    void PlaceGeometry();

    bool m_enabled = false;
    CSendEvent m_enableEvent;
    CSendEvent m_disableEvent;
    CSendEvent m_receiveMatrixEvent;
    std::unique_ptr<CMatrix4f> m_world;
    std::shared_ptr<NSoundLibrary::IGeometry> m_geometry;
};

// A rectangle in the object's x-y plane, "size_x" by "size_y".
class CSoundOcclusionPlane : public CSoundOcclusionGeometry
{
    GAMEOBJECT_IDENTITY("CSoundOcclusionPlane", "CSoundOcclusionPlane", CSoundOcclusionGeometry)

    void SetProperties(const CPropertyContainer& node) override;

private:
    float m_halfX = 0.5f;
    float m_halfY = 0.5f;
};

// A box of "size_x", "size_y" and "size_z" around the object's origin.
class CSoundOcclusionBox : public CSoundOcclusionGeometry
{
    GAMEOBJECT_IDENTITY("CSoundOcclusionBox", "CSoundOcclusionBox", CSoundOcclusionGeometry)

    void SetProperties(const CPropertyContainer& node) override;

private:
    float m_halfX = 0.5f;
    float m_halfY = 0.5f;
    float m_halfZ = 0.5f;
};
