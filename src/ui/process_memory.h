// How the editor's process uses memory, set once at its start.
#pragma once

namespace edit_orvel::ui {

// Has every thread of the process allocate from one pool. Files are read and analysed on
// pool threads and shown on the interface thread; with a pool per thread, each keeps the pages
// of the large buffers it once held, and a large file is paid for in both. Called first in
// main, before any thread starts; elsewhere than glibc, nothing.
void share_one_allocator_pool();

} // namespace edit_orvel::ui
