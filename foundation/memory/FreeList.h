#pragma once

#include <mutex>

// Singly linked list of free blocks of one size class. A free block's first
// pointer-sized word holds the next block; nothing else is stored in it.
// Callers hold the list's lock around empty/pop/push.
class FreeList {
public:
    constexpr FreeList() = default;
    FreeList(const FreeList&) = delete;
    FreeList& operator=(const FreeList&) = delete;

    bool empty() const { return head_ == nullptr; }

    // Requires !empty().
    void* pop() {
        void* block = head_;
        head_ = nextOf(block);
        return block;
    }

    void push(void* block) {
        nextOf(block) = head_;
        head_ = block;
    }

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

    // A free block viewed as its link word.
    static void*& nextOf(void* block) { return *static_cast<void**>(block); }

private:
    void* head_ = nullptr;
    std::mutex mutex_;
};
