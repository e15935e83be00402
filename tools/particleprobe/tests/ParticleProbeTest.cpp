#include "ParticleProbe.h"
#include "SampleParticles.h"

#include "Base/PropertyContainer.h"

#include <gtest/gtest.h>

namespace NParticleProbeTest
{
TEST(ParticleProbeTest, TheBoxEmitterRisesHoldsAndDrains)
{
    CPropertyContainer root;
    NSampleData::SampleBoxEmitterParticles(root);
    // A longer life so the count reaches the array's size.
    root.SetFloat(CPropertyContainer::MakeKey("particle_lifetime"), 2.5f);
    std::vector<int> counts;
    std::string error;
    // Frames of 1/100 s: counts at 0.5 s, 1 s, ... 8 s.
    ASSERT_TRUE(NParticleProbe::Run(NSampleData::SampleParticleFileBytes(root), "box.psmb", 800, 0.01f,
                                    counts, error))
        << error;
    ASSERT_EQ(counts.size(), 16u);
    EXPECT_NEAR(counts[0], 10, 1) << "20 a second";
    EXPECT_EQ(counts[3], NSampleData::kSampleBoxParticles) << "held at the array's size";
    EXPECT_EQ(counts[15], 0) << "drained after the 3 s lifetime";

    EXPECT_FALSE(NParticleProbe::Run("junk", "junk.psmb", 10, 0.01f, counts, error));
    EXPECT_NE(error.find("junk.psmb"), std::string::npos);
}
} // namespace NParticleProbeTest
