#include "ui/process_memory.h"

// Any C library header says which C library this is; without one, __GLIBC__ is never defined
// here and the pool is left as it is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace edit_orvel::ui {

void share_one_allocator_pool()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace edit_orvel::ui
