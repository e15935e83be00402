#pragma once
#include "Physics/PfxInstance.h"
#include "platform/Physics/PhysicsObjects.h"

#include <functional>
#include <memory>

class CPhysicsSystem;
namespace NPlatform
{
class CPhysicsBody;
} // namespace NPlatform

// How a sampled height field is laid out: sample counts, scale and the
// height range that bounds it.
struct SPfxHeightFieldInfo
{
    int xResolution = 2;
    int zResolution = 2;
    CVector3f scale{1.0f, 1.0f, 1.0f};
    float minHeight = 0.0f;
    float maxHeight = 1.0f;
    bool useProjectionBasedHeight = false;
};

// A height field whose heights the owner computes on demand; it creates the
// fixed body that carries it, at the field's minimum corner. Derived classes
// answer the height at integer sample positions.
class CPfxSampledHeightField : public NPlatform::IPhysicsHeightSamples
{
public:
    static constexpr uint32_t kFilterInfo = 19;

    // The body carries `instance` as property 1.
    CPfxSampledHeightField(CPhysicsSystem& system, const SPfxHeightFieldInfo& info, const CVector3f& corner,
                           IPfxInstance* instance);
    ~CPfxSampledHeightField() override;
    CPfxSampledHeightField(const CPfxSampledHeightField&) = delete;
    CPfxSampledHeightField& operator=(const CPfxSampledHeightField&) = delete;

    // Sphere query in shape space: spheres are (x, y, z, radius); out gets
    // (normal x, y, z, distance) per sphere, distance from the surface minus
    // the radius. Outside the field: normal up, the largest finite distance.
    void CollideSpheres(const float* spheres, int count, float* out) const;
    virtual bool GetTriangleFlip() const { return true; }

    const SPfxHeightFieldInfo& GetInfo() const { return m_info; }
    const CVector3f& GetCorner() const { return m_corner; }
    const std::shared_ptr<NPlatform::CPhysicsBody>& GetBody() const { return m_body; }
    bool HasBody() const { return m_body != nullptr; }
    // Clears property 1, detaches the heights and lets the body go.
    void ReleaseBody();
    // Once the heights are there: speeds up rays over the field.
    void BuildRayAccelerator();

private:
    float Height(int x, int z) const { return GetHeightAt(x, z); }

    SPfxHeightFieldInfo m_info;
    CVector3f m_corner;
    std::shared_ptr<NPlatform::CPhysicsShape> m_shape;
    std::shared_ptr<NPlatform::CPhysicsBody> m_body;
};

// The physics instance of one terrain patch's ground collision. Its shape
// comes from the creator, which knows where the heights come from.
class CPfxHeightFieldInstance final : public IPfxInstance
{
public:
    using ShapeCreator = std::function<std::unique_ptr<CPfxSampledHeightField>(
        CPhysicsSystem& system, const SPfxHeightFieldInfo& info, IPfxInstance* instance)>;

    // Resolutions are the extent's x and z truncated; heights run 0..extent y.
    // The body enters the world at once.
    CPfxHeightFieldInstance(CPhysicsSystem& system, const CVector3f& extent, const CVector3f& scale,
                            const ShapeCreator& create);
    ~CPfxHeightFieldInstance() override;

    int32_t GetType() const override { return E_PFX_HEIGHT_FIELD; }
    bool IsOfType(int32_t code) const override { return code == E_PFX_HEIGHT_FIELD; }
    void AddToWorld() override;
    void RemoveFromWorld() override;
    // The body's transform, physics coordinates.
    void GetBodyTransform(CMatrix4f& out) const;

    CPfxSampledHeightField* GetShape() const { return m_shape.get(); }
    bool IsBodyInWorld() const;

    static SPfxHeightFieldInfo MakeInfo(const CVector3f& extent, const CVector3f& scale);

private:
    CPhysicsSystem& m_system;
    std::unique_ptr<CPfxSampledHeightField> m_shape;
};
