/*
 * Checks the noise functions against an independent reference and against their mathematical
 * properties. The reference rebuilds the gradient and permutation tables from a seed, and the one-
 * and two-dimensional results are compared with it point by point. Further tests cover zeros at
 * integer points, slopes and bounds, repetition and unusual inputs. The fractal tests then rebuild
 * the sums octave by octave from the basic noise and compare several threads sampling one shared
 * instance with a serial run.
 */
#include "Base/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
// The classic tables rebuilt from their description: per cell one 1D, two 2D
// and three 3D draws of the run-time generator, then a shuffle. Matching it
// pins the draw order, which every placed tree and cloud depends on.
struct SNoiseReference
{
    // 256 entries, then the same again plus two, so the sum of a permutation value and a cell
    // index, at most 255 + 255 = 510, needs no wrapping.
    int p[514];
    float g1[514];
    float g2[514][2];

    explicit SNoiseReference(uint32_t seed)
    {
        uint32_t s = seed;
        const auto draw = [&s] {
            // The state wraps at 32 bits, and bits 16 to 30 form the result, 0 to 32767.
            s = s * 214013u + 2531011u;
            return static_cast<int>((s >> 16) & 0x7fff);
        };
        // Steps of 1/256 from -1 up to 255/256.
        const auto gradient = [&] { return static_cast<float>(draw() % 512 - 256) / 256.0f; };
        for (int i = 0; i < 256; ++i)
        {
            p[i] = i;
            g1[i] = gradient();
            // Declarators in one statement are evaluated left to right, so x always gets the
            // earlier draw.
            const float x = gradient(), y = gradient();
            const float length = std::sqrt(x * x + y * y);
            g2[i][0] = x / length;
            g2[i][1] = y / length;
            // The three-dimensional draws are thrown away here but must be made: skipping them
            // would shift the generator for each later cell and for the shuffle. Six draws per
            // cell make 1536 before it.
            for (int k = 0; k < 3; ++k)
                gradient();
        }
        // Picks its partner from all 256 entries, not only those up to i. Narrowing the range
        // would give a different permutation.
        for (int i = 255; i > 0; --i)
            std::swap(p[i], p[draw() % 256]);
        // Needs ascending order: the last two rounds read entries 256 and 257, which the first two
        // rounds have just written.
        for (int i = 0; i < 258; ++i)
        {
            p[256 + i] = p[i];
            g1[256 + i] = g1[i];
            g2[256 + i][0] = g2[i][0];
            g2[256 + i][1] = g2[i][1];
        }
    }

    // Runs from 0 to 1 with zero slope at both ends, so neighbouring cells join without a kink;
    // 0.5 stays 0.5.
    static float Curve(float r) { return r * r * (3.0f - 2.0f * r); }

    float Noise1D(float x) const
    {
        // The offset keeps the value positive, so truncation acts as flooring above -4096. Being a
        // multiple of 256, it does not move the cells: -0.5 becomes 4095.5, cell 255, with 0.5
        // left over and cell 0 as the next.
        const float t = x + 4096.0f;
        const int b0 = static_cast<int>(t) & 255, b1 = (b0 + 1) & 255;
        const float r0 = t - static_cast<float>(static_cast<int>(t)), r1 = r0 - 1.0f;
        const float u = r0 * g1[p[b0]], v = r1 * g1[p[b1]];
        return u + Curve(r0) * (v - u);
    }

    float Noise2D(float x, float y) const
    {
        const float tx = x + 4096.0f, ty = y + 4096.0f;
        const int bx = static_cast<int>(tx) & 255, by = static_cast<int>(ty) & 255;
        const float rx = tx - static_cast<float>(static_cast<int>(tx));
        const float ry = ty - static_cast<float>(static_cast<int>(ty));
        // Hashes the cell corner through the permutation twice and takes the dot product of its
        // gradient with the distance from that corner.
        const auto corner = [&](int dx, int dy) {
            const float* g = g2[p[p[(bx + dx) & 255] + ((by + dy) & 255)]];
            return (rx - static_cast<float>(dx)) * g[0] + (ry - static_cast<float>(dy)) * g[1];
        };
        const float sx = Curve(rx), sy = Curve(ry);
        // Blends along x on both rows first, then between the rows along y.
        const float bottom = corner(0, 0) + sx * (corner(1, 0) - corner(0, 0));
        const float top = corner(0, 1) + sx * (corner(1, 1) - corner(0, 1));
        return bottom + sy * (top - bottom);
    }
};

// Includes cell 255, whose right neighbour wraps to 0, points past one full period, and negative
// values down to just above the offset's limit.
const float kNoiseSamples[] = {0.5f,   0.25f,   1.75f,    3.1f,  12.9f, 100.37f,
                               255.5f, 256.25f, 1000.01f, -0.5f, -7.3f, -4000.2f};
} // namespace

TEST(Noise, MatchesTheClassicTables)
{
    // The free one-dimensional function has no seed argument; it must match the tables of seed 0.
    const SNoiseReference reference(0);
    for (float x : kNoiseSamples)
        EXPECT_FLOAT_EQ(Noise1D(x), reference.Noise1D(x)) << "x " << x;

    for (uint32_t seed : {0u, 1u, 1234567u})
    {
        const CNoise noise(seed);
        const SNoiseReference seeded(seed);
        for (float x : kNoiseSamples)
            for (float y : {0.3f, 7.7f, -2.6f})
                EXPECT_NEAR(noise.Noise2D(x, y), seeded.Noise2D(x, y), 1e-6f)
                    << seed << ": " << x << ", " << y;
    }
}

// At an integer point the distance to the nearest corner is 0 and so is the blend weight of the
// others, so the result is exactly 0 and needs no tolerance.
TEST(Noise, IsZeroAtLatticePoints)
{
    const CNoise noise(42);
    for (float i : {0.0f, 1.0f, 2.0f, 17.0f, 255.0f, 256.0f, 1000.0f, -1.0f, -300.0f, -4095.0f})
    {
        EXPECT_EQ(Noise1D(i), 0.0f) << i;
        EXPECT_EQ(noise.Noise2D(i, 3.0f), 0.0f) << i;
        EXPECT_EQ(noise.Noise3D(i, -5.0f, 12.0f), 0.0f) << i;
    }
}

TEST(Noise, IsContinuousBoundedAndVaries)
{
    const CNoise noise(7);
    float previous1 = Noise1D(-20.0f), previous2 = noise.Noise2D(-20.0f, 3.3f),
          previous3 = noise.Noise3D(-20.0f, 3.3f, 9.1f);
    float low = 0.0f, high = 0.0f;
    for (int i = 1; i <= 40000; ++i)
    {
        // Computed from the index rather than summed up, so rounding errors do not pile up over
        // 40000 steps.
        const float x = -20.0f + static_cast<float>(i) * 0.001f;
        const float n1 = Noise1D(x), n2 = noise.Noise2D(x, 3.3f), n3 = noise.Noise3D(x, 3.3f, 9.1f);
        // Gradients are unit length: the slope stays below the corner count.
        ASSERT_LT(std::fabs(n1 - previous1), 0.004f) << x;
        ASSERT_LT(std::fabs(n2 - previous2), 0.004f) << x;
        ASSERT_LT(std::fabs(n3 - previous3), 0.006f) << x;
        // The limits are half the square root of the dimension: 0.5, about 0.7071 and about
        // 0.8660, each rounded up slightly.
        ASSERT_LE(std::fabs(n1), 0.5f) << x;
        ASSERT_LE(std::fabs(n2), 0.7072f) << x;
        ASSERT_LE(std::fabs(n3), 0.8661f) << x;
        low = std::fmin(low, n2);
        high = std::fmax(high, n2);
        previous1 = n1, previous2 = n2, previous3 = n3;
    }
    // Without this a function that returns 0 everywhere would pass the slope and bound checks.
    EXPECT_LT(low, -0.2f);
    EXPECT_GT(high, 0.2f);
}

TEST(Noise, RepeatsEvery256CellsAndDependsOnTheSeed)
{
    const CNoise a(11), sameSeed(11), otherSeed(12);
    int differing = 0;
    // Near the 4096 offset a float step is 1/2048: compare to a few of those.
    for (float x : {0.3f, 5.6f, 40.25f})
    {
        EXPECT_NEAR(Noise1D(x), Noise1D(x + 256.0f), 2e-3f);
        EXPECT_NEAR(a.Noise2D(x, 1.7f), a.Noise2D(x + 256.0f, 1.7f - 256.0f), 2e-3f);
        EXPECT_NEAR(a.Noise3D(x, 1.7f, 2.2f), a.Noise3D(x, 1.7f, 2.2f + 512.0f), 2e-3f);
        EXPECT_EQ(a.Noise3D(x, 1.7f, 2.2f), sameSeed.Noise3D(x, 1.7f, 2.2f));
        // Two seeds may agree at a single point by chance, so one difference among the three
        // points is enough.
        differing += a.Noise3D(x, 1.7f, 2.2f) != otherSeed.Noise3D(x, 1.7f, 2.2f);
    }
    EXPECT_GT(differing, 0);
}

TEST(Noise, StaysContinuousBelowTheOffset)
{
    // Truncation would fold the cells around -4096; flooring keeps them whole.
    EXPECT_EQ(Noise1D(-5000.0f), 0.0f);
    EXPECT_NEAR(Noise1D(-4096.0001f), Noise1D(-4095.9999f), 1e-3f);
    const CNoise noise(3);
    EXPECT_NEAR(noise.Noise2D(-4096.0001f, 0.5f), noise.Noise2D(-4095.9999f, 0.5f), 1e-3f);
    // Out of the int range: a lattice point on that axis, not undefined.
    EXPECT_EQ(Noise1D(1e30f), 0.0f);
    EXPECT_EQ(Noise1D(std::nanf("")), 0.0f);
    EXPECT_TRUE(std::isfinite(noise.Noise3D(-1e30f, 0.5f, 0.5f)));
}

// Octave i samples at x times 3 to the power i and divides by 2 to the power i: 1.37, 4.11 and
// 12.33 with divisors 1, 2 and 4. No octaves sum to 0.
TEST(FractalNoise, OneDimensionalSumDividesAndScalesPerOctave)
{
    const float x = 1.37f;
    EXPECT_EQ(FractalNoise1D(x, 2.0f, 3.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(FractalNoise1D(x, 2.0f, 3.0f, 1), Noise1D(x));
    EXPECT_FLOAT_EQ(FractalNoise1D(x, 2.0f, 3.0f, 3),
                    Noise1D(x) + Noise1D(3.0f * x) / 2.0f + Noise1D(9.0f * x) / 4.0f);
}

// Each octave is weighted by its frequency to the power -H: 1, about 0.55 and about 0.31 for the
// first three. A fractional count adds the next octave scaled by the fraction.
TEST(FractalNoise, fBmWeightsOctavesAndAddsTheFraction)
{
    const float H = 0.8f, lacunarity = 2.1f;
    // All three share seed 5 and so the same tables, which lets the difference between 3.5 and 3
    // octaves isolate the partial one.
    const CFractal whole(5, H, lacunarity, 3.0f);
    const CFractal fraction(5, H, lacunarity, 3.5f);
    const CFractal single(5, H, lacunarity, 1.0f);
    const float x = 0.37f, y = 4.61f, z = -2.3f;

    float expected2 = 0.0f, expected3 = 0.0f, frequency = 1.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float weight = std::pow(frequency, -H);
        expected2 += whole.Noise2D(x * frequency, y * frequency) * weight;
        expected3 += whole.Noise3D(x * frequency, y * frequency, z * frequency) * weight;
        frequency *= lacunarity;
    }
    EXPECT_NEAR(whole.fBm2D(x, y), expected2, 1e-5f);
    EXPECT_NEAR(whole.fBm3D(x, y, z), expected3, 1e-5f);
    EXPECT_EQ(single.fBm2D(x, y), single.Noise2D(x, y));

    // The loop has left the frequency at 2.1 cubed, 9.261, which is the fourth octave's.
    const float fourth = std::pow(frequency, -H);
    EXPECT_NEAR(fraction.fBm2D(x, y) - whole.fBm2D(x, y),
                0.5f * fourth * whole.Noise2D(x * frequency, y * frequency), 1e-5f);
    EXPECT_NEAR(fraction.fBm3D(x, y, z) - whole.fBm3D(x, y, z),
                0.5f * fourth * whole.Noise3D(x * frequency, y * frequency, z * frequency), 1e-5f);
}

// Counts that cannot be used, below zero or not a number, give an empty sum rather than a NaN or
// an endless loop.
TEST(FractalNoise, BadOctaveCountsSumNothing)
{
    const CFractal negative(1, 1.0f, 2.0f, -3.0f);
    const CFractal notANumber(1, 1.0f, 2.0f, std::nanf(""));
    EXPECT_EQ(negative.fBm2D(0.3f, 0.4f), 0.0f);
    EXPECT_EQ(notANumber.fBm3D(0.3f, 0.4f, 0.5f), 0.0f);
}

// Weather jobs sum fractal noise on workers: results must not depend on who
// else is sampling the same instance.
TEST(FractalNoise, SharedInstanceGivesTheSameValuesOnEveryThread)
{
    // A count of 4.5 makes each thread go through the partial octave too.
    const CFractal fractal(9, 0.5f, 2.0f, 4.5f);
    constexpr int kPoints = 20000;
    const auto sample = [&](std::vector<float>& out) {
        out.resize(kPoints);
        for (int i = 0; i < kPoints; ++i)
        {
            const float f = static_cast<float>(i) * 0.0137f;
            out[i] = fractal.fBm3D(f, f * 0.5f, -f) + fractal.fBm2D(f, 2.0f * f) + Noise1D(f);
        }
    };
    std::vector<float> serial;
    sample(serial);
    // Sized before the threads start, so the references they hold stay valid; each thread writes
    // only its own vector.
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back(sample, std::ref(result));
    for (auto& thread : threads)
        thread.join();
    // Compared exactly, not within a tolerance: the same calculation on unchanged tables must give
    // the same floats on each thread.
    for (const auto& result : results)
        EXPECT_EQ(result, serial);
}
