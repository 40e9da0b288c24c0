// A window open while its file changes on disk and is reloaded: on OK it writes its rows where
// they now stand, or refuses with nothing written; never at the lines it read.
#include "window_fixture.h"

#include "core/text.h"
#include "ui/dialogs/cell_dialog.h"
#include "ui/dialogs/import_structure_dialog.h"
#include "ui/dialogs/profile_parameters_dialog.h"
#include "ui/main_window.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace write_back_after_reload {

QByteArray fixture_bytes(const char* relative)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + QString::fromLatin1(relative));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative;
    return f.readAll();
}

QStringList lines_of(const QByteArray& bytes)
{
    return core::text::split_lines(QString::fromUtf8(bytes));
}

// Another program's change of the file's lines.
using OutsideEdit = QStringList (*)(QStringList);

QStringList comment_added_at_the_top(QStringList lines)
{
    lines.insert(1, QStringLiteral("! checked by another program"));
    return lines;
}

// The first phase's U, V, W row: the row the profile window writes V into.
QStringList first_uvw_row_changed(QStringList lines)
{
    for (QString& line : lines)
        if (line.startsWith(QLatin1String("   0.010000  -0.010000   0.005000"))) {
            line.replace(QLatin1String("0.005000"), QLatin1String("0.006000"));
            break;
        }
    return lines;
}

// The first phase's cell row.
QStringList first_cell_row_changed(QStringList lines)
{
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].contains(QLatin1String("#Cell Info"))) {
            lines[i + 1] = lines[i + 1] + QStringLiteral(" ");
            break;
        }
    return lines;
}

struct Family {
    const char* name;
    // Opens the command's window on the tab of `key`.
    void (*run)(test_support::TestWindow& window, const QString& key);
    // What the user does in the window before OK.
    void (*change)(QDialog& dialog);
    const char* title; // the command's title, which the refusal box carries
    OutsideEdit outside;
    bool written; // false: refused
};

void run_profile(test_support::TestWindow& window, const QString& key)
{
    window.edit_phase_profile(key, 0, 1, QString());
}

void change_v(QDialog& dialog)
{
    dynamic_cast<ProfileParametersDialog&>(dialog).field(QStringLiteral("V"))->value->setText(QStringLiteral("-0.02"));
}

void run_cell(test_support::TestWindow& window, const QString& key)
{
    window.edit_phase_cell(key, 0, QString());
}

void change_a(QDialog& dialog)
{
    dynamic_cast<CellDialog&>(dialog).fields[0]->setText(QStringLiteral("5.4300"));
}

void run_structure(test_support::TestWindow& window, const QString& key)
{
    window.include_structure_from_cif(key, 0, QString());
}

void type_cif_path(QDialog& dialog)
{
    auto& import = dynamic_cast<ImportStructureDialog&>(dialog);
    import.path->setText(QStringLiteral(EDIT_ORVEL_TESTDATA "/cif/CeO2.cif"));
}

class WriteBack : public test_support::WindowTest, public ::testing::WithParamInterface<Family> {
protected:
    int reload_questions() const { return int(message_titles().count(QStringLiteral("File changed on disk"))); }

    // Runs the family's command on a tab of `bytes`; while its window is open, another program
    // rewrites the file with `outside` and the reload question is answered Yes.
    QcfEditor* run_with_outside_change(const QString& name, const QByteArray& bytes, OutsideEdit outside)
    {
        const Family& family = GetParam();
        const QString path = file(name, bytes);
        QcfEditor* editor = window->open_path(path);
        const QStringList rewritten = outside ? outside(lines_of(bytes)) : QStringList();
        prompter->on_exec = [&](QDialog& dialog) {
            if (outside) {
                prompter->buttons.push_back(QMessageBox::Yes);
                QFile out(path);
                EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                out.write(core::text::join_lines(rewritten).toUtf8());
                out.close();
                EXPECT_TRUE(wait_for([&] { return core::text::split_lines(editor->file_text()) == rewritten; }));
            }
            family.change(dialog);
            dialog.accept();
            return dialog.result();
        };
        family.run(*window, MainWindow::document_key(editor));
        prompter->on_exec = nullptr;
        return editor;
    }
};

TEST_P(WriteBack, WritesTheRowsWhereTheyNowStandOrRefuses)
{
    const Family& family = GetParam();
    window->irf_guard = no_irf_resets;
    const QByteArray bytes = fixture_bytes("phase/two_phases.qcf");
    const QStringList rewritten = family.outside(lines_of(bytes));

    QcfEditor* editor = run_with_outside_change(QStringLiteral("x.qcf"), bytes, family.outside);
    ASSERT_EQ(reload_questions(), 1);
    EXPECT_NE(status(), QStringLiteral("Nothing to change"));
    const QStringList after = core::text::split_lines(editor->file_text());
    if (!family.written) {
        ASSERT_FALSE(prompter->messages.isEmpty());
        const MessageRequest& box = prompter->messages.last();
        EXPECT_EQ(box.title, QString::fromLatin1(family.title));
        EXPECT_EQ(box.text, changed_while_open(QStringLiteral("x.qcf")));
        EXPECT_EQ(after, rewritten);
        EXPECT_FALSE(editor->document()->isModified());
        return;
    }
    // What the same choices write into a tab that held the new text from the start.
    QcfEditor* fresh = run_with_outside_change(QStringLiteral("fresh.qcf"), core::text::join_lines(rewritten).toUtf8(), nullptr);
    const QStringList expected = core::text::split_lines(fresh->file_text());
    ASSERT_NE(expected, rewritten) << "the window changed nothing";
    EXPECT_EQ(after, expected);
    EXPECT_EQ(message_titles().count(QString::fromLatin1(family.title)), 0);
    // One undo step takes the write back to the reloaded text.
    editor->undo();
    EXPECT_EQ(core::text::split_lines(editor->file_text()), rewritten);
}

INSTANTIATE_TEST_SUITE_P(
    Families, WriteBack,
    ::testing::Values(Family{"profile_lines_added_above", run_profile, change_v, "Edit profile parameters", comment_added_at_the_top, true},
                      Family{"profile_its_row_changed", run_profile, change_v, "Edit profile parameters", first_uvw_row_changed, false},
                      Family{"cell_lines_added_above", run_cell, change_a, "Edit cell parameters", comment_added_at_the_top, true},
                      Family{"cell_its_row_changed", run_cell, change_a, "Edit cell parameters", first_cell_row_changed, false},
                      Family{"structure_lines_added_above", run_structure, type_cif_path, "Include structure from...",
                             comment_added_at_the_top, true},
                      Family{"structure_its_rows_changed", run_structure, type_cif_path, "Include structure from...",
                             first_cell_row_changed, false}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace write_back_after_reload
