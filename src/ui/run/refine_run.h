// What one refinement window's run carries from its launch to its answer.
#pragma once

#include "core/statistics.h"
#include "ui/run/refine_thread.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace edit_orvel::core::refinement_strategy {
struct Strategy;
struct StepOrigin;
}

namespace edit_orvel::ui {
class QcfEditor;
class RefinementProgressPanel;
}

namespace edit_orvel::ui::run {

// The data file of a run: a path, nothing (a pattern calculation needs none), or missing:
// one is needed, there is none, and the user has been told.
struct DataFileLookup {
    bool missing = false;
    std::optional<QString> path;
};

// What every run of the refinement program starts from: the control file, saved, by its
// absolute path, and the program found (empty while it is still to be looked for).
struct RunStart {
    QString path;
    QString executable;
};

struct RefineRun {
    QPointer<RefinementProgressPanel> window;
    QPointer<QcfEditor> editor;
    QString path; // absolute
    QString executable;
    std::optional<QString> data_file;
    core::statistics::Statistics before;
    // The staged strategy and the 0-based step being run; no strategy for a plain run.
    std::shared_ptr<const core::refinement_strategy::Strategy> strategy;
    int step = 0;
    // The text the staged run started from: its box limits and restraints follow each step.
    std::shared_ptr<const core::refinement_strategy::StepOrigin> strategy_origin;
    // The control file as it was before this window's latest run, put back when that
    // run fails or is cancelled.
    std::optional<QByteArray> original_bytes;
    // A digest of what the latest run left in the file when it ended, and whether the file
    // was found to hold anything else when the result was to be accepted: Accept takes this
    // run's own bytes or nothing.
    std::optional<QByteArray> result_digest;
    bool result_gone = false;
    // The pattern files beside the control file before this window's latest run (path ->
    // stamp): those the run rewrote are not the file's own once its result is discarded.
    QHash<QString, QString> pattern_stamps_before;
    // The extension of the file the program wrote its parameters to, when it did not
    // overwrite the control file; nothing when it did.
    std::optional<QString> result_elsewhere;
    QPointer<RefineThread> worker;
    bool closed = false;
    // Whether the tab held unsaved edits when the run ended: edits made while the program
    // ran, as against edits made after it finished.
    bool edited_during_run = false;
};

} // namespace edit_orvel::ui::run
