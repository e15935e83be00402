#pragma once

#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRMemoryPool.h"

#include <gtest/gtest.h>

namespace VireoTest
{
// The attribute parameter of a name.
inline int32_t Key(const char* name) { return Vireo::SAttributeMapId(name).AsKey(); }

// Base of every fixture: once the fixture's own members are gone, the pool
// must hold exactly what it held before the test, and no misuse was caught.
class CPoolChecked : public ::testing::Test
{
protected:
    CPoolChecked()
        : m_Outstanding(Vireo::GetGlobalPoolManager().GetOutstandingBlocks()),
          m_Misuse(Vireo::GetGlobalPoolManager().GetMisuseCount())
    {
    }
    ~CPoolChecked() override
    {
        const Vireo::CPoolManager& pool = Vireo::GetGlobalPoolManager();
        EXPECT_EQ(pool.GetOutstandingBlocks(), m_Outstanding) << "pool blocks leaked";
        EXPECT_EQ(pool.GetMisuseCount(), m_Misuse) << "pool misuse";
        if (pool.GetOutstandingBlocks() != m_Outstanding)
            pool.ReportLeaks();
    }

private:
    int32_t m_Outstanding;
    int32_t m_Misuse;
};

constexpr bool kSystemAllocator =
#ifdef VIREO_SYSTEM_ALLOCATOR
    true;
#else
    false;
#endif

constexpr bool kDebugTable =
#ifdef NDEBUG
    false;
#else
    true;
#endif
} // namespace VireoTest
