#pragma once
#include "Base/Matrix.h"

#include <cstdint>

// The metadata record of every item model: the model system's kind for
// attached models, a reference count, and the render matrix twice, one per
// frame parity, so that the render thread reads the slot the main thread is
// not writing.
class CMetaAttach
{
public:
    static constexpr int32_t kKind = 16;

    virtual ~CMetaAttach() = default;
    int32_t GetKind() const { return kKind; }

    void AddRef() { ++m_references; }
    int32_t Release() { return --m_references; }
    int32_t GetReferenceCount() const { return m_references; }

    CMatrix4f& GetMatrix(uint32_t parity) { return m_matrices[parity & 1u]; }
    const CMatrix4f& GetMatrix(uint32_t parity) const { return m_matrices[parity & 1u]; }

private:
    int32_t m_references = 0;
    CMatrix4f m_matrices[2];
};
