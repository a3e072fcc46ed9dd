#pragma once

#include <cstddef>

namespace harmolux::test
{
/** Counts heap allocations made on the calling thread while it is alive (the test binary replaces
    the global operator new to do so). */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    std::size_t count() const;

private:
    std::size_t start;
};
} // namespace harmolux::test
