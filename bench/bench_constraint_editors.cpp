// The write-through constraint editors on a large file: a keystroke in a form (validation and
// preview included) and a reload of the linked-parameter editor.
#include <benchmark/benchmark.h>

#include "core/box_limits.h"
#include "core/links.h"
#include "core/restraints.h"
#include "core/text.h"
#include "qcf_generator.h"
#include "ui/dialogs/box_limits_dialog.h"
#include "ui/dialogs/link_editor_dialog.h"
#include "ui/dialogs/restraints_dialog.h"
#include "ui/qcf_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <chrono>
#include <memory>

namespace {

using namespace edit_orvel;

// About 20,000 lines with thousands of codes, 50 restraints and 50 box limits.
const QStringList& large_file()
{
    static const QStringList lines = [] {
        QStringList out = bench::generate_qcf_of_size(20000, 1);
        const QList<QPair<int, QString>> parameters = core::links::describe_parameters(out);
        QList<core::restraints::Restraint> restraints;
        QList<core::box_limits::BoxLimit> limits;
        for (int i = 0; i < 50 && 2 * i + 1 < parameters.size(); ++i) {
            const int a = parameters[2 * i].first;
            const int b = parameters[2 * i + 1].first;
            restraints << core::restraints::parse_equation(QStringLiteral("%1 + %2 = 1(0.01)").arg(a).arg(b));
            limits << core::box_limits::BoxLimit{a, 0.0, 1.0, 0.01, false, QStringLiteral("P%1").arg(a)};
        }
        out = core::restraints::write(out, restraints);
        return core::box_limits::write(out, limits);
    }();
    return lines;
}

struct Fixture {
    std::unique_ptr<ui::QcfEditor> editor;
    ui::WriteThroughHost host;

    Fixture()
    {
        editor = std::make_unique<ui::QcfEditor>();
        editor->setPlainText(core::text::join_lines(large_file()));
        ui::QcfEditor* raw = editor.get();
        host = ui::WriteThroughHost{[raw] { return raw; }, [](const ui::QcfEditor*) { return QStringLiteral("large.qcf"); },
                                    [](ui::QcfEditor*, const QStringList&, int) {}};
    }
};

int code_count(const QStringList& lines)
{
    int count = 0;
    for (const core::links::LinkGroup& group : core::links::find_link_groups(lines))
        count += group.size();
    return count;
}

// One character typed into the equation: the form is read, validated against the text, read
// back in words and the block previewed.
void BM_restraints_keystroke(benchmark::State& state)
{
    Fixture fixture;
    ui::RestraintsDialog dialog(fixture.host);
    const QStringList texts{QStringLiteral("11 + 21 = 0.5(0.001)"), QStringLiteral("11 + 21 = 0.5(0.0011)")};
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        dialog.equation_field->setText(texts[i++ % 2]);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["lines"] = double(large_file().size());
    state.counters["codes"] = double(code_count(large_file()));
}

void BM_box_limits_keystroke(benchmark::State& state)
{
    Fixture fixture;
    ui::BoxLimitsDialog dialog(fixture.host);
    const QStringList texts{QStringLiteral("11"), QStringLiteral("21")};
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        dialog.number_field->setText(texts[i++ % 2]);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

// The linked-parameter editor after an edit of the text: every group is read anew and the
// three lists rebuilt.
void BM_link_editor_reload_after_edit(benchmark::State& state)
{
    Fixture fixture;
    ui::LinkEditorDialog dialog(fixture.host);
    dialog.show();
    QApplication::processEvents();
    QStringList edited = large_file();
    edited.append(QStringLiteral("! an edit"));
    int i = 0;
    for (auto _ : state) {
        fixture.editor->replace_lines(i++ % 2 ? large_file() : edited);
        QElapsedTimer clock;
        clock.start();
        dialog.document_changed();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

// The same editor told of a change that left the text as it was (its own write, read back
// again by the re-analysis that follows).
void BM_link_editor_reload(benchmark::State& state)
{
    Fixture fixture;
    ui::LinkEditorDialog dialog(fixture.host);
    dialog.show();
    QApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        dialog.document_changed();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["codes"] = double(code_count(large_file()));
}

} // namespace

BENCHMARK(BM_restraints_keystroke)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_box_limits_keystroke)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_link_editor_reload_after_edit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_link_editor_reload)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
