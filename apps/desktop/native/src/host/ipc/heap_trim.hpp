// Giving back to the system the memory that large reads and answers leave to the C library.
#pragma once

#include <cstddef>
#include <functional>

namespace velmora::host {

// A read or an answer that held more than this asks for a trim once its buffers are freed. Its
// own largest blocks are mapped (below) and go back by themselves, but the smaller ones that it
// went through (a text growing as it is written, the parts of an answer) stay free in the heap.
inline constexpr std::size_t kTrimAfterBytes = 16 * 1024 * 1024;

// Blocks of at least this size are mapped on their own and go back to the system when freed.
// Left to itself, the C library raises this limit to the size of each large block freed (up to
// 32 MiB), and the later ones then stay at the top of the heap of the thread that asked: a trim
// gives back the free blocks inside every heap, but a free top in the first thread's heap only.
// So whatever is large enough to ask for a trim is mapped.
inline constexpr std::size_t kMappedBlockBytes = kTrimAfterBytes;
static_assert(kMappedBlockBytes <= 32 * 1024 * 1024, "the C library refuses a larger limit");

// How much free memory the top of a heap may hold before the C library gives it back by itself.
// Twice the mapping limit, as the C library sets it whenever it raises that limit. Its own
// starting 128 KiB would stay once the mapping limit is fixed, and then every mid-sized read
// gives its pages back when freed and faults them in again on the next.
inline constexpr std::size_t kKeptTopBytes = 2 * kMappedBlockBytes;

// Fixes both limits, which stops the C library from moving them. Called once, before other
// threads start, so that they hold for every block.
void set_heap_limits();

// Asks for the heap's free memory to go back to the system. Returns at once: the trim walks
// the whole heap, so it runs on a thread of its own; requests made while one is pending add
// no further trim.
void request_heap_trim();

// Calls `request` when `bytes`, what a read or an answer held before it was freed, is over
// kTrimAfterBytes.
void trim_heap_after(std::size_t bytes, const std::function<void()>& request);

}  // namespace velmora::host
