/*
 * Cuts a string into tokens by searching in turn for the next separator and for the first
 * character after its run.
 */
#include "Kernel/VRKernelSTL.h"

namespace Vireo
{
void SplitString(const TString& text, const TString& separators, TStringVector& out)
{
    out.clear();
    TString::size_type start = 0;
    while (start < text.size())
    {
        const TString::size_type end = text.find_first_of(separators, start);
        if (end == TString::npos)
        {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, end - start));
        // After trailing separators this gives npos, which ends the loop without another token.
        start = text.find_first_not_of(separators, end);
    }
}
} // namespace Vireo
