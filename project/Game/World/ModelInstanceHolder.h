#pragma once
#include "Game/World/GameObject.h"
#include "Game/World/Physics/DeformableCollisionListener.h"

#include <cstdint>
#include <string>

class CMatrix4f;
struct SGameModelInstance;
namespace NModelSystem
{
class CModelInstance;
}

// A world object's model: the model-instance manager's record of one placed
// model. Without a manager (tools, tests) the holder has no record and every
// operation does nothing.
class CModelInstanceHolder : public IModelInstanceHolder, public IDeformableModel
{
public:
    // Null when no manager can place the model.
    static std::unique_ptr<CModelInstanceHolder> Create(const std::string& fileName, const CMatrix4f& world);
    explicit CModelInstanceHolder(SGameModelInstance* record) : m_record(record) {}
    ~CModelInstanceHolder() override;
    CModelInstanceHolder(const CModelInstanceHolder&) = delete;
    CModelInstanceHolder& operator=(const CModelInstanceHolder&) = delete;

    bool GetModelBoundingBox(CAABB& box) const override;
    // The instance's deformation metadata as deform data; null when it has none.
    SModelDeformData* GetDeformData() override;

    NModelSystem::CModelInstance* GetInstance() const;
    SGameModelInstance* GetRecord() const { return m_record; }
    SGameModelInstance* GetModelRecord() const override { return m_record; }
    void SetVisible(bool visible);
    void SetMoving(bool moving);
    bool IsVisible() const;
    bool IsMoving() const;
    void SetTint(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // 0 to 1.
    void SetAlpha(float alpha);
    void SetOpacityByte(uint8_t opacity);
    // With the previous frame's matrix kept (motion between frames), or not.
    void SetTransform(const CMatrix4f& world);
    void SetTransformTeleport(const CMatrix4f& world);
    // The renderer's list of moving instances.
    void AddDynamic();
    void RemoveDynamic();

private:
    SGameModelInstance* m_record = nullptr;
    // Kept for tests and tools without a record.
    uint8_t m_flags = 0;
    SModelDeformData m_deform;
};
