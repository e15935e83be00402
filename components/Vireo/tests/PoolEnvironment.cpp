#include "VireoTestSupport.h"

namespace
{
// After the last test the global pool holds nothing that the tests took.
class CPoolEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_Outstanding = Vireo::GetGlobalPoolManager().GetOutstandingBlocks(); }
    void TearDown() override
    {
        const Vireo::CPoolManager& pool = Vireo::GetGlobalPoolManager();
        EXPECT_EQ(pool.GetOutstandingBlocks(), m_Outstanding);
        if (pool.GetOutstandingBlocks() != m_Outstanding)
            pool.ReportLeaks();
    }

private:
    int32_t m_Outstanding = 0;
};

[[maybe_unused]] ::testing::Environment* const g_PoolEnvironment =
    ::testing::AddGlobalTestEnvironment(new CPoolEnvironment);
} // namespace
