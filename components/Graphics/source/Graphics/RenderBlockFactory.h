#pragma once
#include "Base/AppSystem.h"
#include "Graphics/RenderBlock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NGraphicsEngine
{
struct SPassContext;

// Kinds get an index below this from the type table; passes keep one
// instance list per index.
constexpr int kMaxRenderBlockTypes = 132;

// Metadata bits a kind's blocks need on their instances.
constexpr uint32_t kRenderFlagLitDeformation = 0x02;
constexpr uint32_t kRenderFlagTwoTonePaint = 0x04;
constexpr uint32_t kRenderFlagDeformation = 0x08;
constexpr uint32_t kRenderFlagAttachment = 0x10;
constexpr uint32_t kRenderFlagSkinning = 0x20;

// A kind of render block: creates its blocks, binds the kind's shared state
// once per pass and says which passes its blocks join (bit 0 the depth
// passes, bit 1 the pass itself). Every type takes the lowest free index of
// the type table when built and frees it when destroyed.
class IRenderBlockType
{
public:
    IRenderBlockType();
    IRenderBlockType(const IRenderBlockType&) = delete;
    IRenderBlockType& operator=(const IRenderBlockType&) = delete;

    virtual uint32_t GetSortKey() const { return m_sortKey; }
    virtual void SetSortKey(uint32_t key) { m_sortKey = key; }
    virtual ~IRenderBlockType();
    virtual const char* GetName() const = 0;
    virtual uint32_t GetNameHash() const = 0;
    virtual bool IsOpaque() const { return true; }
    virtual uint32_t GetPassMembership() const { return 2; }
    virtual IRenderBlock* CreateRenderBlock(const char* args)
    {
        (void)args;
        return CreateRenderBlock();
    }
    virtual IRenderBlock* CreateRenderBlock() = 0;
    virtual uint32_t GetFlags() const { return 0; }
    virtual uint8_t GetVersion() const { return 0; }
    virtual void Bind(SPassContext& context) = 0;
    virtual void BindDepth(SPassContext& context) { Bind(context); }
    virtual void BindDepthVelocity(SPassContext& context) { BindDepth(context); }

    // The index in the type table, -1 when the table was full.
    int GetIndex() const { return m_index; }
    // Takes an index when the type has none; false when the table is full.
    bool TakeIndex();

private:
    void ReleaseIndex();

    uint32_t m_sortKey = 1024;
    int m_index = -1;
};

// One past the highest index in use: the passes walk their lists up to it.
int GetRenderBlockTypeCount();
// Types holding an index.
int GetLiveRenderBlockTypeCount();

// The common base of the kinds' type classes: a constant name and its key.
class CRenderBlockType : public IRenderBlockType
{
public:
    explicit CRenderBlockType(const char* name);
    const char* GetName() const override { return m_name; }
    uint32_t GetNameHash() const override { return m_nameHash; }

private:
    const char* m_name;
    uint32_t m_nameHash;
};

class IRenderBlockFactory
{
public:
    virtual ~IRenderBlockFactory() = default;
    virtual IRenderBlock* CreateRenderBlock(uint32_t hash, const char* args) = 0;
    virtual IRenderBlock* CreateRenderBlock(uint32_t hash) = 0;
    virtual IRenderBlock* CreateRenderBlockByName(const char* name, const char* args) = 0;
    virtual IRenderBlock* CreateRenderBlockByName(const char* name) = 0;
    virtual void DestroyRenderBlock(IRenderBlock* block) = 0;
    // Takes the type; a kind already registered keeps its first type and the
    // newcomer is deleted (false then).
    virtual bool RegisterType(std::unique_ptr<IRenderBlockType> type) = 0;
    virtual void UnregisterType(IRenderBlockType* type) = 0;
    // Registered names in ascending key order.
    virtual std::vector<std::string>& GetTypeNames(std::vector<std::string>& names) const = 0;
};

// Creates render blocks by the key of their kind's name. It owns the
// registered kinds, kept sorted by key.
class CRenderBlockFactory : public IRenderBlockFactory, public IAppSystem, public CSingle<CRenderBlockFactory>
{
public:
    ~CRenderBlockFactory() override;
    const char* GetName() const override { return "CRenderBlockFactory"; }
    // Registers the built-in kinds.
    bool InitializeSystem(const CPropertyContainer* settings) override;

    IRenderBlock* CreateRenderBlock(uint32_t hash, const char* args) override;
    IRenderBlock* CreateRenderBlock(uint32_t hash) override;
    IRenderBlock* CreateRenderBlockByName(const char* name, const char* args) override;
    IRenderBlock* CreateRenderBlockByName(const char* name) override;
    void DestroyRenderBlock(IRenderBlock* block) override;
    bool RegisterType(std::unique_ptr<IRenderBlockType> type) override;
    void UnregisterType(IRenderBlockType* type) override;
    std::vector<std::string>& GetTypeNames(std::vector<std::string>& names) const override;

    IRenderBlockType* FindType(uint32_t hash) const;

private:
    using TEntry = std::pair<uint32_t, std::unique_ptr<IRenderBlockType>>;
    std::vector<TEntry>::const_iterator LowerBound(uint32_t hash) const;

    std::vector<TEntry> m_types;
};
} // namespace NGraphicsEngine
