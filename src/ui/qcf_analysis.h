// The whole-text analysis of a control-file editor: what its re-analysis hands the highlighter and the folds.
#pragma once

#include "core/codes.h"
#include "core/structure.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace edit_orvel::ui {

// One re-analysis of an editor's whole text; valid for the text it was made from.
struct QcfAnalysis {
    QStringList lines;                       // the text split at line feeds
    QList<core::structure::Section> sections; // find_sections of the lines
    core::codes::CodeMap code_map;           // build_code_map of the lines
    QSet<int> keyword_lines;                 // lines the colouring paints whole as keywords
    QMap<int, int> fold_regions;             // header line -> last line of each foldable section
    // The lines whose colouring this analysis changes against the previous one, ascending,
    // or every line when `recolour_all` is set (no previous analysis, or too many lines).
    QList<int> recolour_lines;
    bool recolour_all = true;
};

// Analyses a whole text. Pure: it reads only its arguments, so it may run on any thread.
// With the analysis the document is coloured from now, it also finds the lines to colour
// again, so that the interface thread never compares the two.
QcfAnalysis analyse_text(const QString& text, const QcfAnalysis* previous = nullptr);

} // namespace edit_orvel::ui
