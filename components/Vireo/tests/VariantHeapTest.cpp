/*
 * Checks how the variant heap takes, reuses and gives back the storage behind a variant. The tests
 * change variants through the heap, then look at payload pointers, byte lengths and the global
 * pool's count of outstanding blocks. The fixture releases its variant before the base class
 * compares the pool with its state before the test, so a leaked block fails even a test that
 * counts nothing itself.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRTypes.h"
#include "Kernel/VRVariantHeap.h"

#include <cstring>

using namespace Vireo;

class VariantHeapTest : public VireoTest::CPoolChecked
{
protected:
    // Retyping releases the payload of the old type, so the variant needs a defined empty state
    // before the heap first sees it.
    VariantHeapTest() { m_Variant.Clear(); }
    ~VariantHeapTest() override { m_Heap.Release(&m_Variant); }

    int32_t Outstanding() const { return GetGlobalPoolManager().GetOutstandingBlocks(); }

    CVariantHeap m_Heap;
    SVariantBase m_Variant;
};

TEST_F(VariantHeapTest, SameTypeKeepsPayload)
{
    ASSERT_TRUE(m_Heap.SetString(&m_Variant, "abc"));
    TString* string = m_Variant.GetString();
    m_Heap.SetSimple(&m_Variant, VT_STRING);
    EXPECT_EQ(m_Variant.GetString(), string);
    EXPECT_EQ(*m_Variant.GetString(), "abc");
    // The source is the variant's own string, so releasing the payload before copying would read
    // freed memory.
    EXPECT_TRUE(m_Heap.SetString(&m_Variant, *m_Variant.GetString())) << "assigning itself";
    EXPECT_EQ(*m_Variant.GetString(), "abc");
}

TEST_F(VariantHeapTest, RetypingReleasesTheOldPayload)
{
    const int32_t before = Outstanding();
    const float values[3] = {1, 2, 3};
    m_Heap.SetArray(&m_Variant, VT_FLOAT_ARRAY, values, 3);
    EXPECT_EQ(CVariantAllocator::GetLength(m_Variant.GetArrayBuffer()), 12);
    EXPECT_EQ(Outstanding(), before + 1);
    m_Heap.SetSimple(&m_Variant, VT_INT32);
    EXPECT_EQ(Outstanding(), before);
    EXPECT_EQ(m_Variant.m_Type, VT_INT32);

    m_Heap.SetSimple(&m_Variant, VT_MATRIX);
    EXPECT_NE(m_Variant.GetMatrix(), nullptr);
    m_Heap.SetString(&m_Variant, "text");
    EXPECT_EQ(Outstanding(), before + 1) << "matrix block given back, string object taken";
}

TEST_F(VariantHeapTest, ArrayBufferReuseAndGrowth)
{
    const int32_t longs[4] = {1, 2, 3, 4};
    m_Heap.SetArray(&m_Variant, VT_INT32_ARRAY, longs, 4);
    const uint8_t* buffer = m_Variant.GetArrayBuffer();

    const float floats[5] = {1, 2, 3, 4, 5};
    // Four int32 values and four floats both take 16 bytes; the byte length, not the element type,
    // decides about reuse.
    auto* stored = static_cast<float*>(m_Heap.SetArray(&m_Variant, VT_FLOAT_ARRAY, floats, 4));
    EXPECT_EQ(m_Variant.GetArrayBuffer(), buffer) << "same byte length reuses the buffer";
    EXPECT_EQ(m_Variant.m_Type, VT_FLOAT_ARRAY);
    EXPECT_EQ(stored[3], 4.0f);

    stored = static_cast<float*>(m_Heap.SetArray(&m_Variant, VT_FLOAT_ARRAY, floats, 5));
    EXPECT_EQ(CVariantAllocator::GetLength(m_Variant.GetArrayBuffer()), 20);
    EXPECT_EQ(stored[4], 5.0f);

    // A zero length still gets a buffer. The elements begin 4 bytes into it, and that address is
    // returned even with nothing to store.
    void* empty = m_Heap.SetArray(&m_Variant, VT_UINT8_ARRAY, nullptr, 0);
    EXPECT_EQ(CVariantAllocator::GetLength(m_Variant.GetArrayBuffer()), 0);
    EXPECT_EQ(empty, m_Variant.GetArrayBuffer() + 4);
}

TEST_F(VariantHeapTest, AllocateWithoutSourceKeepsContents)
{
    const CVariantAllocator& allocator = m_Heap.GetAllocator();
    uint8_t* buffer = nullptr;
    const uint32_t words[2] = {7, 9};
    void* first = allocator.Allocate(buffer, words, 8);
    void* second = allocator.Allocate(buffer, nullptr, 8);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::memcmp(second, words, 8), 0);
    // No variant owns this buffer, so the refused call must also give the block back; otherwise
    // the fixture would find it outstanding.
    EXPECT_EQ(allocator.Allocate(buffer, nullptr, -1), nullptr);
    EXPECT_EQ(buffer, nullptr) << "a refused length leaves no buffer behind";
}

TEST_F(VariantHeapTest, DuplicateIsIndependent)
{
    struct SCase
    {
        const char* m_Name;
        void (*m_Fill)(CVariantHeap&, SVariantBase&);
    };
    const SCase cases[] = {
        {"string", [](CVariantHeap& heap, SVariantBase& v) { heap.SetString(&v, "original"); }},
        {"array",
         [](CVariantHeap& heap, SVariantBase& v) {
             const uint8_t bytes[3] = {1, 2, 3};
             heap.SetArray(&v, VT_UINT8_ARRAY, bytes, 3);
         }},
        {"matrix",
         [](CVariantHeap& heap, SVariantBase& v) {
             heap.SetSimple(&v, VT_MATRIX);
             for (int i = 0; i < 16; ++i)
                 v.GetMatrix()[i] = float(i);
         }},
        {"float",
         [](CVariantHeap& heap, SVariantBase& v) {
             heap.SetSimple(&v, VT_FLOAT);
             const float value = 2.5f;
             std::memcpy(v.m_Payload.m_Bytes, &value, 4);
         }},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_Name);
        SVariantBase source;
        source.Clear();
        test.m_Fill(m_Heap, source);
        SVariantBase copy;
        m_Heap.Duplicate(&copy, &source);
        EXPECT_EQ(copy.m_Type, source.m_Type);
        // A float lives inside the payload, so its bytes are compared. The other cases hold a
        // pointer, and sharing it would make the two releases below free the same block twice.
        if (source.m_Type == VT_FLOAT)
            EXPECT_EQ(std::memcmp(copy.m_Payload.m_Bytes, source.m_Payload.m_Bytes, 4), 0);
        else
        {
            EXPECT_NE(copy.m_Payload.m_Pointer, source.m_Payload.m_Pointer);
        }
        if (source.m_Type == VT_STRING)
        {
            *source.GetString() = "changed";
            EXPECT_EQ(*copy.GetString(), "original");
        }
        m_Heap.Release(&source);
        m_Heap.Release(&copy);
    }
}

TEST_F(VariantHeapTest, ReleaseOfNothingFreesNothing)
{
    const int32_t before = Outstanding();
    // The variant is still empty here, and the fixture's destructor releases it once more, so
    // Release has to tolerate repeated calls.
    m_Heap.Release(&m_Variant);
    EXPECT_EQ(m_Variant.m_Type, VT_NONE);
    EXPECT_EQ(Outstanding(), before);
}
