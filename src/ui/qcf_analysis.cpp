// The whole-text analysis of a control file.
#include "ui/qcf_analysis.h"

#include "core/text.h"

namespace edit_orvel::ui {

QcfAnalysis analyse_text(const QString& text)
{
    QcfAnalysis out;
    out.lines = core::text::split_lines(text);
    out.sections = core::structure::find_sections(out.lines);
    out.code_map = core::codes::build_code_map(out.lines);
    return out;
}

} // namespace edit_orvel::ui
