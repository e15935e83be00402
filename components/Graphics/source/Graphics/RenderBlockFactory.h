#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NGraphicsEngine
{
struct SPassContext;
class CRenderBlockInstance;
class IRenderBlockType;

// Kinds get an index below this from the type table; passes keep one
// instance list per index.
constexpr int kMaxRenderBlockTypes = 132;

// One mesh piece with one material, drawn by its kind.
class IRenderBlock
{
public:
    virtual ~IRenderBlock() = default;
    virtual IRenderBlockType* GetType() const = 0;
    virtual void Setup(SPassContext& context) = 0;
    virtual void Draw(SPassContext& context, CRenderBlockInstance& instance) = 0;
    virtual void SetupDepth(SPassContext& context) { Setup(context); }
    virtual void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) { Draw(context, instance); }
};

// A kind of render block: binds the kind's shaders once per pass and says
// which passes its blocks join (bit 0 depth passes, bit 1 the pass itself).
class IRenderBlockType
{
public:
    virtual ~IRenderBlockType();
    virtual const char* GetName() const = 0;
    virtual uint32_t GetPassMembership() const { return 2; }
    virtual void Bind(SPassContext& context) = 0;
    virtual void BindDepth(SPassContext& context) { Bind(context); }
    virtual void BindDepthVelocity(SPassContext& context) { Bind(context); }
    virtual std::unique_ptr<IRenderBlock> CreateRenderBlock() { return nullptr; }

    // The index in the type table, -1 while the type has none.
    int GetIndex() const { return m_index; }
    bool TakeIndex();
    void ReleaseIndex();

private:
    int m_index = -1;
};

// One past the highest index in use: the passes walk their lists up to it.
int GetRenderBlockTypeCount();

// Creates render blocks by kind. It owns the registered kinds.
class CRenderBlockFactory : public IAppSystem, public CSingle<CRenderBlockFactory>
{
public:
    ~CRenderBlockFactory() override;
    const char* GetName() const override { return "CRenderBlockFactory"; }

    // A duplicate name drops the newcomer; false then.
    bool RegisterType(std::unique_ptr<IRenderBlockType> type);
    void UnregisterType(IRenderBlockType* type);
    std::vector<std::string>& GetTypeNames(std::vector<std::string>& names) const;
    std::unique_ptr<IRenderBlock> CreateRenderBlockByName(const std::string& name) const;
    void DestroyRenderBlock(IRenderBlock* block) { std::unique_ptr<IRenderBlock> owned(block); }

private:
    std::vector<std::unique_ptr<IRenderBlockType>> m_types;
};
} // namespace NGraphicsEngine
