// The threads the editor's own background jobs run on.
#pragma once

class QThreadPool;

namespace edit_orvel::ui {

// The pool for the editor's background jobs: reading and analysing a text, letting go of a
// large one, writing settings. Never Qt's global pool: Qt paints a large area in pieces that
// it runs on the global pool and waits for, so a frame painted while that pool's threads
// were busy with a long job of the editor's would wait for the job to end.
QThreadPool* background_pool();

} // namespace edit_orvel::ui
