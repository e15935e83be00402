/*
 * Feeds fake instances to the sound containers and checks which ones they keep, start or stop. The
 * FIFO receives instances that already play and stops older ones as newer ones arrive. The ring
 * buffers start an instance themselves and give it a slot only if it starts. A factory that counts
 * its calls shows when the ring asks for a new instance and when it clones.
 */
#include "FakeSoundInstance.h"

#include "SoundLibrary/SoundContainers.h"

#include <gtest/gtest.h>

namespace
{
using namespace NSoundTest;

// Sets the flag directly, so the instance counts as playing without Start having been called.
std::shared_ptr<CFakeSoundInstance> Playing(int id)
{
    auto instance = std::make_shared<CFakeSoundInstance>(id);
    instance->playing = true;
    return instance;
}

TEST(SoundFifo, KeepsTheNewestAndStopsTheOnesItPushesOut)
{
    TSoundFIFO<ISoundInstance> none(0);
    none.Add(Playing(1));
    EXPECT_EQ(none.GetSize(), 0u);

    TSoundFIFO<ISoundInstance> one(1);
    const auto first = Playing(1);
    const auto second = Playing(2);
    one.Add(first);
    one.Add(second);
    ASSERT_EQ(one.GetSize(), 1u);
    EXPECT_EQ(one.GetAt(0), second);
    // Exactly one stop, made with the argument false.
    EXPECT_EQ(first->stops, std::vector<bool>{false});

    TSoundFIFO<ISoundInstance> three(3);
    std::vector<std::shared_ptr<CFakeSoundInstance>> held = {Playing(1), Playing(2), Playing(3)};
    for (const auto& instance : held)
        three.Add(instance);
    EXPECT_EQ(three.GetSize(), 3u);
    EXPECT_FALSE(held[0]->playing) << "only the newest plays on";
    EXPECT_TRUE(three.IsPlaying());
    // Three entries shrink to one: the first two were already stopped by newer arrivals, and
    // pausing drops stopped entries.
    three.SetPaused(true);
    ASSERT_EQ(three.GetSize(), 1u);
    EXPECT_EQ(three.GetAt(0), held[2]);
    EXPECT_TRUE(held[2]->paused);

    three.Add(Playing(4));
    three.Add(Playing(5));
    // With 5 added, 4 is no longer the newest and has been stopped. Ending the paused held[2] as
    // well leaves 5 as the only entry to survive the release.
    held[2]->playing = false;
    three.ReleaseStopped();
    EXPECT_EQ(three.GetSize(), 1u) << "the stopped ones are released";
    three.StopAll();
    EXPECT_FALSE(three.IsPlaying());
}

struct SFactory
{
    int calls = 0;
    // The ring passes its context pointer back untyped, so it must be given the address of an
    // SFactory.
    static std::shared_ptr<ISoundInstance> Make(void* context)
    {
        ++static_cast<SFactory*>(context)->calls;
        return std::make_shared<CFakeSoundInstance>(7);
    }
};

TEST(SoundRingBuffer, CyclesItsSlotsAndClonesTheLastInstance)
{
    SFactory factory;
    CSoundInstanceRingBuffer ring(3, &SFactory::Make, &factory);
    ASSERT_TRUE(ring.PlayNext());
    EXPECT_EQ(factory.calls, 1) << "a fresh ring asks the factory";
    ASSERT_TRUE(ring.PlayNext());
    ASSERT_TRUE(ring.PlayNext());
    // Three plays fill slots 0, 1 and 2, and the index wraps to 0. The fourth play therefore
    // overwrites slot 0.
    EXPECT_EQ(ring.GetWriteIndex(), 0u);
    EXPECT_EQ(factory.calls, 1);
    ASSERT_TRUE(ring.PlayNext());
    EXPECT_EQ(static_cast<CFakeSoundInstance&>(*ring.GetAt(0)).id, 307) << "a clone of slot 2";

    auto silent = std::make_shared<CFakeSoundInstance>(9);
    silent->startAnswer = false;
    EXPECT_FALSE(ring.Add(silent));
    EXPECT_EQ(ring.GetWriteIndex(), 1u) << "an instance that does not start takes no slot";

    // With no slots at all, both calls must fail rather than work out an index.
    CSoundInstanceRingBuffer empty(0, &SFactory::Make, &factory);
    EXPECT_FALSE(empty.Add(std::make_shared<CFakeSoundInstance>(1)));
    EXPECT_FALSE(empty.PlayNext());

    CTimedSoundInstanceRingBuffer timed(2);
    EXPECT_TRUE(timed.Add(std::make_shared<CFakeSoundInstance>(1), 0.5f));
    EXPECT_FALSE(timed.Add(silent, 1.0f));
    EXPECT_TRUE(timed.Add(std::make_shared<CFakeSoundInstance>(2), 1.5f));
    // The refused instance took no slot, so the two accepted ones fill slots 0 and 1 and the index
    // wraps to 0.
    EXPECT_EQ(timed.GetWriteIndex(), 0u);
    EXPECT_EQ(timed.GetAt(1)->time, 1.5f);
    EXPECT_FALSE(CTimedSoundInstanceRingBuffer(0).Add(std::make_shared<CFakeSoundInstance>(1), 0.0f));
}
} // namespace
