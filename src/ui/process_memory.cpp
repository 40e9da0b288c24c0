#include "ui/process_memory.h"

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
