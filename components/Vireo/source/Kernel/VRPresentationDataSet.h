#pragma once
#include "Kernel/VRKernelSTL.h"

#include <algorithm>

namespace Vireo
{
class CPresentation;

// The per-presentation data objects one context made, and which of them
// belongs to the presentation in focus. The focused one is looked up again
// only when the focus moves. TData names its presentation in m_Presentation.
template <class TData> class TPresentationDataSet
{
public:
    TData* Find(const CPresentation* presentation) const
    {
        if (!presentation)
            return nullptr;
        for (TData* data : m_Data)
        {
            if (data->m_Presentation == presentation)
                return data;
        }
        return nullptr;
    }

    void Adopt(TData* data)
    {
        m_Data.push_back(data);
        ResetFocus();
    }

    void Forget(TData* data)
    {
        const auto found = std::find(m_Data.begin(), m_Data.end(), data);
        if (found != m_Data.end())
            m_Data.erase(found);
        if (m_FocusedData == data)
            ResetFocus();
    }

    // Follows the focus the caller reads from the kernel.
    CPresentation* Focus(CPresentation* focus)
    {
        if (focus != m_FocusedPresentation)
            SetFocus(focus);
        return m_FocusedPresentation;
    }
    TData* FocusedData(CPresentation* focus)
    {
        Focus(focus);
        return m_FocusedData;
    }
    void SetFocus(CPresentation* presentation)
    {
        m_FocusedPresentation = presentation;
        m_FocusedData = Find(presentation);
    }
    // Found again on next use.
    void ResetFocus()
    {
        m_FocusedPresentation = nullptr;
        m_FocusedData = nullptr;
    }

    bool empty() const { return m_Data.empty(); }
    TData* back() const { return m_Data.back(); }
    void clear()
    {
        m_Data.clear();
        ResetFocus();
    }
    auto begin() const { return m_Data.begin(); }
    auto end() const { return m_Data.end(); }

private:
    TVector<TData*> m_Data;
    CPresentation* m_FocusedPresentation = nullptr;
    TData* m_FocusedData = nullptr;
};
} // namespace Vireo
