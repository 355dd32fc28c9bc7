#pragma once

#include <functional>
#include <queue>
#include <vector>

// Bounded queue that keeps the best k of the elements pushed into it.
// Compare(a, b) is true when a ranks before (is better than) b. The heap's top
// is the worst element kept, so a new element only has to beat that one.
template <typename T, typename Compare = std::less<T>>
class TopKQueue {
public:
    explicit TopKQueue(int k) : k(k), heap(comparator) {}

    // Inserts e while fewer than k elements are held; afterwards e replaces the
    // worst element only when it ranks strictly before it (ties are dropped).
    void push(const T& e) {
        if (static_cast<int>(heap.size()) < k) {
            heap.push(e);
        } else if (!heap.empty() && comparator(e, heap.top())) {
            heap.pop();
            heap.push(e);
        }
    }

    int size() const { return static_cast<int>(heap.size()); }
    bool empty() const { return heap.empty(); }

    // The kept elements, best first; the queue is left empty.
    std::vector<T> toSortedVector() {
        std::vector<T> sorted(heap.size());
        for (auto slot = sorted.rbegin(); slot != sorted.rend(); ++slot) {
            *slot = heap.top();
            heap.pop();
        }
        return sorted;
    }

private:
    Compare comparator;
    int k;
    std::priority_queue<T, std::vector<T>, Compare> heap;
};
