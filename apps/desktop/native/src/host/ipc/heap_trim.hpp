// Giving back to the system the memory that large reads and answers leave to the C library.
#pragma once

#include <cstddef>
#include <functional>

namespace velmora::host {

// The C library keeps freed blocks of up to 32 MiB in its heap for reuse, each thread's heap
// apart, so a few large reads would leave the program that much larger for good. A read or an
// answer that held more than this asks for a trim once its buffers are freed.
inline constexpr std::size_t kTrimAfterBytes = 16 * 1024 * 1024;

// Blocks of at least this size are mapped on their own and go back to the system when freed.
// The C library would otherwise raise its own limit to the size of each large block freed (up
// to 32 MiB) and keep the later ones in the heap of the thread that asked, where a trim leaves
// them: it gives back the top of the first thread's heap only.
inline constexpr std::size_t kMappedBlockBytes = 4 * 1024 * 1024;

// Sets that limit once, before other threads start.
void map_large_blocks_apart();

// Asks for the heap's free memory to go back to the system. Returns at once: the trim walks
// the whole heap, so it runs on a thread of its own; requests made while one is pending add
// no further trim.
void request_heap_trim();

// Calls `request` when `bytes`, what a read or an answer held before it was freed, is over
// kTrimAfterBytes.
void trim_heap_after(std::size_t bytes, const std::function<void()>& request);

}  // namespace velmora::host
