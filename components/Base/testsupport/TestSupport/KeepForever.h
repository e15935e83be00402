#pragma once
#include <memory>
#include <vector>

namespace NTest
{
// Keeps an object whose destructor must not run (it ends the process) where
// no destructor runs, not even at exit, whose code it would otherwise replace.
template <class T> void KeepForever(std::unique_ptr<T> object)
{
    struct SKept
    {
        union
        {
            std::vector<std::unique_ptr<T>> list;
        };
        SKept() : list() {}
        ~SKept() {}
    };
    static SKept kept;
    kept.list.push_back(std::move(object));
}
} // namespace NTest
