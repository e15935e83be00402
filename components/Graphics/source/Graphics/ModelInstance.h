#pragma once
// One placed occurrence of a model: its world transform (double-buffered by
// frame parity), its level of detail, its distance cull and opacity, and the
// render-block records it hands to the passes each frame. Owners never delete
// an instance directly: QueueDelete keeps it alive until no draw can use it.
#include "Graphics/RenderBlockInstance.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace NGraphicsEngine
{
class IRenderPass;
}

namespace NModelSystem
{
class CModel;
class IMetaData;

// Guards the instance deletion lists.
std::mutex& GetModelSystemLock();
// Guards the growth of instance record arrays.
std::mutex& GetModelInstanceLock();
// Metadata references held outside an instance: the last release hands the
// object to the deferred lists.
void AddMetaDataReference(IMetaData* metaData);
void ReleaseMetaDataReference(IMetaData* metaData);

class CModelInstance : public NGraphicsEngine::SRenderInstanceData
{
public:
    static constexpr uint16_t kVisible = 0x001;
    static constexpr uint16_t kLodChosen = 0x002;
    static constexpr uint16_t kDistanceCulling = 0x004;
    static constexpr uint16_t kAutomaticLod = 0x008;
    static constexpr uint16_t kReleased = 0x010;
    static constexpr uint16_t kDynamic = 0x020;
    static constexpr uint16_t kDrawn = 0x040;
    static constexpr uint16_t kUnused = 0x080;
    static constexpr uint16_t kLodFromPivot = 0x100;
    static constexpr uint16_t kInitialFlags = 0x1ED;
    // The byte counts of the record array hold no more.
    static constexpr int kMaxBlocks = 255;

    explicit CModelInstance(std::shared_ptr<CModel> model, bool createMetadata = false);
    ~CModelInstance();
    CModelInstance(const CModelInstance&) = delete;
    CModelInstance& operator=(const CModelInstance&) = delete;

    // A new instance of the source's model, without metadata.
    static std::unique_ptr<CModelInstance> GetModelInstance(const CModelInstance& source);

    void SetTransform(const CMatrix4f* matrix)
    {
        if (matrix)
            SetTransform(*matrix);
    }
    void SetTransform(const CMatrix4f& matrix);
    // Both slots and the previous matrix: no motion is seen between frames.
    void SetTransformTeleport(const CMatrix4f* matrix);
    void GetBounds(float outMin[3], float outMax[3]) const;
    void SetMetaData(IMetaData* metaData);
    IMetaData* GetMetaData() const { return m_metaData; }
    void SetAlpha(float a);
    uint8_t GetAlpha() const { return colour0[3]; }
    void SetSharedTexture(const std::shared_ptr<void>& texture);
    void SetLodCentre(const CVector3f& point);

    void UpdateLodScale(float factor);
    float GetLodDistanceSquared(const CVector3f& viewpoint) const;
    float GetLodValue(int lodCount, float scale, const CVector3f& viewpoint) const;
    void ComputeLod(float scale, const CVector3f& viewpoint);
    void ComputeLodFromCamera(float scale);
    void SetLodBias(float value);
    void PrepareLod(const CVector3f& viewpoint);
    bool UpdateVisibility(const CVector3f& viewpoint);
    // One record per block of the current LOD to A (opaque, alpha 255) or B.
    void Submit(NGraphicsEngine::IRenderPass* receiverA, NGraphicsEngine::IRenderPass* receiverB,
                bool toDepthPass, bool toDepthVelocityPass);

    // Keeps one occlusion query per submitted skinned block in the paper-doll
    // metadata and sums their last results into outPixels. True when nothing
    // of them was seen; false when there is nothing to ask.
    bool QueryOcclusion(uint32_t* outPixels = nullptr);

    // Once per instance-manager update, after ProcessDeleteQueue: frees what
    // destructors and metadata releases queued two flips ago.
    static void FlipFrame();
    static void QueueDelete(CModelInstance* instance);
    static void QueueDelete(std::unique_ptr<CModelInstance> instance);
    // Destroys what was queued before the previous call.
    static void ProcessDeleteQueue();
    static int GetLiveCount();

    uint16_t flags = kInitialFlags;
    uint8_t lod = 0;
    uint8_t blockCount = 0;
    uint8_t recordCapacity = 0;
    uint8_t lodFraction = 0;
    std::vector<NGraphicsEngine::CRenderBlockInstance*> records;
    std::shared_ptr<CModel> model;
    std::unique_ptr<CVector3f> lodCentre;
    float lodDistanceOverride = -1.0f;
    float lodScale = 1.0f;

private:
    void GrowRecords(int count);

    IMetaData* m_metaData = nullptr;
};
} // namespace NModelSystem
