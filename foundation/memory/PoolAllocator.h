#pragma once

#include "foundation/memory/ClassPageThreadPool.h"

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Stateless standard allocator that routes element storage through
// ClassPageThreadPool. All instances, of any element type, are equal. A
// release passes the element count of its allocation again, which keeps the
// block in its size class.
template <class T>
class PoolAllocator {
public:
    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::true_type;

    template <class U>
    struct rebind {
        using other = PoolAllocator<U>;
    };

    PoolAllocator() noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        static_assert(alignof(T) <= ClassPageThreadPool::kAlignment,
                      "the pool aligns blocks to 8 bytes only");
        void* p = ClassPageThreadPool::allocate(count * sizeof(T));
        // A container cannot use a null block; fail the way std::allocator does.
        if (p == nullptr && count != 0) throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    void deallocate(T* p, size_t count) noexcept { ClassPageThreadPool::deallocate(p, count * sizeof(T)); }

    // Aggregates (records without constructors) are built by brace
    // initialisation so that emplace works for them too.
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (std::is_constructible<U, Args...>::value) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        } else {
            ::new (static_cast<void*>(p)) U{std::forward<Args>(args)...};
        }
    }

    template <class U>
    void destroy(U* p) {
        p->~U();
    }

    size_t max_size() const noexcept { return std::numeric_limits<size_t>::max() / sizeof(T); }
};

template <class T, class U>
bool operator==(const PoolAllocator<T>&, const PoolAllocator<U>&) noexcept {
    return true;
}

template <class T, class U>
bool operator!=(const PoolAllocator<T>&, const PoolAllocator<U>&) noexcept {
    return false;
}

// A vector whose element storage comes from the memory pool.
template <class T>
using PoolVector = std::vector<T, PoolAllocator<T>>;
