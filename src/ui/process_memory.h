// How the editor's process uses memory, set once at its start.
#pragma once

namespace edit_orvel::ui {

// Has every thread of the process allocate from one pool. Files are read and analysed on
// pool threads and shown on the interface thread; with a pool per thread, each keeps the pages
// of the large buffers it once held, and a large file is paid for in both. Called first in
// main, before any thread starts; elsewhere than glibc, nothing.
void share_one_allocator_pool();

// How long the interface must have been left alone after the last call of
// return_freed_memory_when_idle before the freed memory goes back.
inline constexpr int RETURN_FREED_MEMORY_AFTER_MS = 1000;

// After work that freed much memory (an analysis replaced after an edit, a tab closed): the
// one pool keeps the pages of what was freed amid what is still held, and a file typed in
// holds far more than it did when it opened. Once no such call has come for
// RETURN_FREED_MEMORY_AFTER_MS, those pages go back to the system, on the interface thread,
// which is idle then. Each call puts it off again, so a burst of edits pays for it once.
// Elsewhere than glibc, or without an application, nothing.
void return_freed_memory_when_idle();

// Gives the pages of freed memory back to the system now; answers whether any went back.
bool return_freed_memory();

} // namespace edit_orvel::ui
