#pragma once

#include <cstddef>

// Counts heap allocations made by the current thread while a scope is active.
// The test binary replaces malloc and friends so that C and C++ allocations are both seen.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

private:
    std::size_t startCount;
};
