// A window with one control file open, for the pattern and instrument commands.
#pragma once

#include "fixture_lines.h"
#include "window_fixture.h"

#include <QDialog>
#include <QFile>
#include <QTextDocument>

namespace edit_orvel::ui::test_support {

// The bytes of a file under testdata/.
inline QByteArray testdata_bytes(const QString& name)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PatternCommandTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window->irf_guard = no_irf_resets;
    }

    // Opens the bytes as a file of that name; the tab it opened in.
    QcfEditor* open(const QString& name, const QByteArray& bytes)
    {
        editor = window->open_path(file(name, bytes));
        before = editor ? editor->file_text() : QString();
        return editor;
    }
    QString key() const { return MainWindow::document_key(editor); }
    QString text() const { return editor->file_text(); }
    QStringList lines() const { return text().split(QLatin1Char('\n')); }
    // The edit was one undo step: a single undo gives the text it was opened with.
    void expect_single_undo()
    {
        ASSERT_TRUE(editor->document()->isUndoAvailable());
        editor->undo();
        EXPECT_EQ(text(), before);
        EXPECT_FALSE(editor->document()->isUndoAvailable());
    }
    void expect_untouched()
    {
        EXPECT_EQ(text(), before);
        EXPECT_FALSE(editor->document()->isUndoAvailable());
    }
    // Drives the next dialog: `fill` gets it as its type, then OK is pressed; the dialog's
    // answer is what its own accept() decided.
    template <class D, class Fill>
    void on_next_dialog(Fill fill, bool press_ok = true)
    {
        prompter->on_exec = [fill, press_ok, this](QDialog& dialog) {
            auto* typed = dynamic_cast<D*>(&dialog);
            EXPECT_NE(typed, nullptr) << dialog.metaObject()->className();
            if (!typed)
                return int(QDialog::Rejected);
            fill(*typed);
            if (press_ok)
                typed->accept();
            return dialog.result();
        };
    }

    QcfEditor* editor = nullptr;
    QString before;
};

} // namespace edit_orvel::ui::test_support
