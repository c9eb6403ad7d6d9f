/*
 * Makes a failed allocation inside GMP or FLINT end the process, by installing checked wrappers as
 * their allocators.
 */
#include "large_memory.h"

#include <cstdlib>
#include <flint/flint.h>
#include <gmp.h>
#include <unistd.h>

namespace large {

void outofmemory() {
    static const char message[] = "quelorn-large: out of memory\n";
    // write and _exit need no heap and flush no stdio buffers, so this works with memory
    // exhausted.
    const ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    _exit(1);
}

namespace {

void* guardedmalloc(std::size_t n) {
    // malloc(0) may return null without having failed, so one byte is asked for instead.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) outofmemory();
    return p;
}

void* guardedcalloc(std::size_t n, std::size_t size) {
    void* p = std::calloc(n == 0 ? 1 : n, size == 0 ? 1 : size);
    if (p == nullptr) outofmemory();
    return p;
}

void* guardedrealloc(void* old, std::size_t n) {
    void* p = std::realloc(old, n == 0 ? 1 : n);
    if (p == nullptr) outofmemory();
    return p;
}

void* gmprealloc(void* old, std::size_t, std::size_t n) { return guardedrealloc(old, n); }
void gmpfree(void* p, std::size_t) { std::free(p); }

}  // namespace

void releaseallocations() { flint_cleanup(); }

// Call this before GMP or FLINT allocates: a block must be freed by the allocator family it came
// from.
void guardallocations() {
    mp_set_memory_functions(guardedmalloc, gmprealloc, gmpfree);
    __flint_set_memory_functions(guardedmalloc, guardedcalloc, guardedrealloc, std::free);
}

}  // namespace large
