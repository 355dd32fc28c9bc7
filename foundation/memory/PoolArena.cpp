/*
 * Hands out memory by moving a pointer through large heap chunks, which are chained through their
 * first word so that release can walk and free them. init takes the first chunk, malloc adds more
 * on demand, and single blocks are not given back. The released flag is separate from the chunks,
 * so malloc already works before activate.
 */
#include "foundation/memory/PoolArena.h"

#include "platform/zfilelog/ZFilelog.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

char*& linkOf(char* chunk) { return *reinterpret_cast<char**>(chunk); }

}  // namespace

bool PoolArena::init(size_t size) {
    if (size == 0) return false;
    size = std::max<size_t>(8, size);
    totalBytes_ = size;
    char* chunk = static_cast<char*>(std::malloc(size));
    chunks_ = chunk;
    if (chunk == nullptr) return false;
    end_ = chunk + size;
    linkOf(chunk) = nullptr;
    cur_ = chunk + 8;
    return true;
}

void PoolArena::activate() { released_.store(false, std::memory_order_release); }

void* PoolArena::malloc(size_t n) {
    std::lock_guard<std::mutex> guard(mutex_);
    const size_t r = roundUp8(n);
    // Compared as a distance: both pointers are null before the first chunk.
    if (static_cast<size_t>(end_ - cur_) < r) {
        // The extra 8 bytes hold the chunk's link, so a request above the minimum still fits
        // behind it.
        const size_t size = std::max(r + 8, kMinChunkBytes);
        totalBytes_ += size;
        char* chunk = static_cast<char*>(std::malloc(size));
        if (chunk == nullptr) {
            ZFilelog::put("malloc", "malloc failed");
            ZFilelog::sync();
            std::exit(1);
        }
        linkOf(chunk) = chunks_;
        chunks_ = chunk;
        end_ = chunk + size;
        cur_ = chunk + 8;
    }
    char* block = cur_;
    cur_ += r;
    return block;
}

void PoolArena::release() {
    const size_t rest = chunks_ == nullptr ? 0 : static_cast<size_t>(end_ - cur_);
    released_.store(true, std::memory_order_release);
    for (char* chunk = chunks_; chunk != nullptr;) {
        // The link lies inside the chunk, so it must be read before the chunk is freed.
        char* older = linkOf(chunk);
        std::free(chunk);
        chunk = older;
    }
    ZFilelog::put("release", "running space:" + std::to_string(totalBytes_) + " remain:" + std::to_string(rest));
    chunks_ = nullptr;
    end_ = nullptr;
    cur_ = nullptr;
}
