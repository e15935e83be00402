/*
 * Sets the contract for one step of a frame and gives its standard form, which gathers
 * render-block instances by type and draws them with one target set, one camera and one array of
 * states. A standard pass embeds two instance lists and reaches them through a fill pointer and a
 * draw pointer, so gathering can go on in one list while the other is drawn. Most settings are
 * plain fields or bits in one flag word, read when the pass draws. Child passes are kept as raw
 * pointers and drawn ahead of the pass's own instances. Derived passes change the behaviour by
 * overriding Draw, PreDraw, DrawInstances or AddChildPass.
 */
#pragma once
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockFactory.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace NGraphicsEngine
{
class CRenderBlockInstance;
class CCamera;
struct SRenderTargetSet;
struct STextureResource;

// The id recorded while no pass draws.
constexpr int32_t kRenderPassNone = 75;
const char* GetRenderPassName(int32_t id);

// The lock of the overflow path of every pass list, made once by whichever
// user needs it first (the passes or the model manager).
std::mutex& GetInstanceOverflowLock();

// One growable array of instances per render-block type. Adds are safe from
// several threads at once; flushing and growing only while nobody adds.
struct CRBIList
{
    static constexpr int kOverflowSlots = 128;
    static constexpr int kOverflowKept = 127;
    // The largest value a uint16_t holds, 65535, because the capacities below are stored in 16
    // bits.
    static constexpr int kMaxCapacity = 0xFFFF;

    // A new list has null arrays and zero capacities, so a type has no array slots until
    // IncreaseSize has given it some.
    CRBIList() = default;
    CRBIList(const CRBIList&) = delete;
    CRBIList& operator=(const CRBIList&) = delete;

    void Add(int typeIndex, CRenderBlockInstance* instance);
    void FlushOverflow();
    void IncreaseSize(int typeIndex, int capacity);
    int CountInstances(int typeCount) const;
    void ClearCounts();

    std::unique_ptr<CRenderBlockInstance*[]> arrays[kMaxRenderBlockTypes];
    uint16_t capacities[kMaxRenderBlockTypes] = {};
    // Atomic because several threads may add to the same type at once. The counter is wider than
    // the 16-bit capacity, so counting past 65535 does not wrap it to zero.
    std::atomic<int32_t> counts[kMaxRenderBlockTypes] = {};
    struct SOverflow
    {
        int32_t typeIndex = 0;
        CRenderBlockInstance* instance = nullptr;
    } overflow[kOverflowSlots];
    // A plain integer, unlike counts, so threads that add at the same time may touch it and the
    // overflow slots only under the overflow lock.
    int32_t overflowCount = 0;
};

// One step of a frame: instances drawn with one target set, one camera and
// one group of states.
class IRenderPass
{
public:
    IRenderPass();
    // Virtual so that a pass can be destroyed through a pointer to this interface.
    virtual ~IRenderPass();
    IRenderPass(const IRenderPass&) = delete;
    IRenderPass& operator=(const IRenderPass&) = delete;

    virtual void AddChildPass(IRenderPass* pass) = 0;
    virtual void RemoveChildPass(IRenderPass* pass) = 0;
    virtual void SetState(int index, int32_t value) = 0;
    virtual int32_t GetState(int index) const = 0;
    virtual SPassContext* GetContext() = 0;
    virtual void SetUserFlag(bool on) = 0;
    virtual bool GetUserFlag() const = 0;
    virtual void SetRenderTargetSet(SRenderTargetSet* set) = 0;
    virtual SRenderTargetSet* GetRenderTargetSet() const = 0;
    virtual void AddInstance(CRenderBlockInstance* instance, bool toDepthPass, bool toDepthVelocityPass) = 0;
    virtual void AddInstanceToPass(CRenderBlockInstance* instance) = 0;
    // Does nothing by default, as do SetSorted and SwapLists, so a pass type without a draw list,
    // sorting or double buffering need not implement them. Callers can use them on a mixed set of
    // passes without asking for the type.
    virtual void AddInstanceToDrawList(CRenderBlockInstance*) {}
    virtual void ClearDrawList() = 0;
    virtual void SetClearColour(bool on) = 0;
    virtual void SetClearDepth(bool on) = 0;
    virtual void SetClearStencil(bool on) = 0;
    virtual void SetClearColourValue(float r, float g, float b, float a) = 0;
    virtual void SetClearDepthValue(float depth) = 0;
    virtual void SetClearStencilValue(int32_t stencil) = 0;
    virtual void SetEnabled(bool on) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void DrawStandalone() = 0;
    virtual void SetSorted(bool) {}
    virtual bool GetCopyFramebuffer() const = 0;
    virtual void SetCopyFramebuffer(bool on, STextureResource* texture) = 0;
    virtual bool GetKeepDepth() const = 0;
    virtual void SetKeepDepth(bool on) = 0;
    virtual const CCamera* GetCamera() const = 0;
    virtual void SetCamera(const CCamera* camera) = 0;
    virtual int32_t GetId() const = 0;
    virtual void Draw() = 0;
    virtual void SwapLists() {}
    int32_t GetSortKey() const { return m_sortKey; }
    void SetSortKey(int32_t key) { m_sortKey = key; }

protected:
    int32_t m_sortKey = 1024;
};

// The standard pass: double-buffered instance lists per type.
class alignas(16) CRenderPass : public IRenderPass
{
public:
    enum EFlag : uint16_t
    {
        E_CLEAR_COLOUR = 1 << 0,
        E_CLEAR_DEPTH = 1 << 1,
        E_CLEAR_STENCIL = 1 << 2,
        E_USER = 1 << 3,
        E_ENABLED = 1 << 4,
        E_SORTED = 1 << 5,
        E_COPY_FRAMEBUFFER = 1 << 6,
        E_KEEP_DEPTH = 1 << 7,
    };
    // Valid state indices are 0 to 14. SetState and GetState index the array directly, so callers
    // must stay in that range.
    static constexpr int kStateCount = 15;

    explicit CRenderPass(int32_t id);
    // Defined out of line because destroying the unique_ptr to CCamera needs the complete type,
    // which this header only forward-declares.
    ~CRenderPass() override;

    // Appends without testing for null or duplicates, and the children keep the order in which
    // they were added. A derived pass that needs another order overrides this, as CShadowPass does
    // to sort by id.
    void AddChildPass(IRenderPass* pass) override { m_children.push_back(pass); }
    void RemoveChildPass(IRenderPass* pass) override;
    void SetState(int index, int32_t value) override { m_states[index] = value; }
    int32_t GetState(int index) const override { return m_states[index]; }
    SPassContext* GetContext() override { return &m_context; }
    void SetUserFlag(bool on) override { SetFlag(E_USER, on); }
    bool GetUserFlag() const override { return HasFlag(E_USER); }
    void SetRenderTargetSet(SRenderTargetSet* set) override;
    SRenderTargetSet* GetRenderTargetSet() const override { return m_targets; }
    void AddInstance(CRenderBlockInstance* instance, bool toDepthPass, bool toDepthVelocityPass) override;
    void AddInstanceToPass(CRenderBlockInstance* instance) override;
    void AddInstanceToDrawList(CRenderBlockInstance* instance) override;
    void ClearDrawList() override;
    void SetClearColour(bool on) override { SetFlag(E_CLEAR_COLOUR, on); }
    void SetClearDepth(bool on) override { SetFlag(E_CLEAR_DEPTH, on); }
    void SetClearStencil(bool on) override { SetFlag(E_CLEAR_STENCIL, on); }
    void SetClearColourValue(float r, float g, float b, float a) override;
    void SetClearDepthValue(float depth) override { m_clearDepth = depth; }
    void SetClearStencilValue(int32_t stencil) override { m_clearStencil = stencil; }
    void SetEnabled(bool on) override { SetFlag(E_ENABLED, on); }
    bool IsEnabled() const override { return HasFlag(E_ENABLED); }
    void DrawStandalone() override;
    void SetSorted(bool on) override { SetFlag(E_SORTED, on); }
    bool GetCopyFramebuffer() const override { return HasFlag(E_COPY_FRAMEBUFFER); }
    void SetCopyFramebuffer(bool on, STextureResource* texture) override;
    bool GetKeepDepth() const override { return HasFlag(E_KEEP_DEPTH); }
    void SetKeepDepth(bool on) override { SetFlag(E_KEEP_DEPTH, on); }
    const CCamera* GetCamera() const override { return m_camera; }
    void SetCamera(const CCamera* camera) override { m_camera = camera; }
    int32_t GetId() const override { return m_id; }
    void Draw() override;
    void SwapLists() override;

    // PreDraw and DrawInstances are virtual, so a derived pass can replace one stage and leave
    // Draw as it is.
    virtual void PreDraw(SPassContext& context);
    virtual bool DrawInstances(SPassContext& context);

    uint16_t GetFlags() const { return m_flags; }
    // Clear colour as a device colour value (A8R8G8B8).
    uint32_t GetClearColourValue() const;
    // A reference to whichever embedded list has the role now. Fetch it again after the lists are
    // swapped, because the same array may then have the other role.
    CRBIList& GetFillList() { return *m_fill; }
    CRBIList& GetDrawList() { return *m_draw; }
    // Drawn before the pass's own instances, in this order.
    const std::vector<IRenderPass*>& GetChildPasses() const { return m_children; }
    // Something to draw, clear or copy this frame.
    bool HasWork() const;

protected:
    std::vector<IRenderPass*>& ChildPasses() { return m_children; }

protected:
    // Passes ordered by their id (the UI's layer passes) take a new one
    // while out of their list.
    void SetPassId(int16_t id) { m_id = id; }

private:
    // Sets or clears the given bits and leaves the others alone. The arithmetic is done in int,
    // hence the cast back to 16 bits. Clearing E_SORTED (0x20) in the initial flags 0x30 leaves
    // 0x10, which is E_ENABLED.
    void SetFlag(uint16_t flag, bool on) { m_flags = uint16_t(on ? (m_flags | flag) : (m_flags & ~flag)); }
    bool HasFlag(uint16_t flag) const { return (m_flags & flag) != 0; }
    void DrawWith(SPassContext& context);
    void ResetDeviceStates(SPassContext& context) const;
    void ApplyPassStates(SPassContext& context) const;
    void DrawType(SPassContext& context, int typeIndex);

    CRBIList m_lists[2];
    // Both pointers aim into m_lists of this same object. That is one reason passes cannot be
    // copied: a copy's pointers would still aim at the lists of the source.
    CRBIList* m_fill = nullptr;
    CRBIList* m_draw = nullptr;
    std::vector<IRenderPass*> m_children;
    int32_t m_states[kStateCount] = {};
    int32_t m_clearStencil = 0;
    // A new pass is enabled and sorted, and clears nothing until asked to.
    uint16_t m_flags = E_ENABLED | E_SORTED;
    // Held in 16 bits although the constructor and GetId use 32, so ids must fit an int16_t.
    int16_t m_id = 0;
    SRenderTargetSet* m_targets = nullptr;
    SPassContext m_context;
    const CCamera* m_camera = nullptr;
    std::unique_ptr<CCamera> m_cameraCopy;
    float m_clearDepth = 0.0f;
    // In this order the four bytes, read as a little-endian 32-bit number, form an A8R8G8B8 value.
    uint8_t m_clearColour[4] = {}; // blue, green, red, alpha
    STextureResource* m_copyTexture = nullptr;
};

// Index of the fill list for this frame; flipped by SwapRenderPassLists.
int GetProcessListIndex();
void SwapRenderPassLists();
void ClearAllDrawLists();
} // namespace NGraphicsEngine
