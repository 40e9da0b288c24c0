// The one non-modal Find and Replace window of the main window.
#include "ui/dialogs/find_replace_dialog.h"

#include "ui/qcf_editor.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace fr = core::find_replace;

FindReplaceDialog::FindReplaceDialog(QWidget* parent, EditorSource current_editor)
    : QDialog(parent), current_editor_(std::move(current_editor))
{
    setWindowTitle(QStringLiteral("Find and Replace"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Find what:"), this), 0, 0);
    find_edit = new QLineEdit(this);
    grid->addWidget(find_edit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Replace with:"), this), 1, 0);
    replace_edit = new QLineEdit(this);
    grid->addWidget(replace_edit, 1, 1);
    layout->addLayout(grid);

    auto* boxes = new QHBoxLayout;
    match_case_box = panel::check_box(QStringLiteral("Match case"), this);
    whole_word_box = panel::check_box(QStringLiteral("Whole word"), this);
    regex_box = panel::check_box(QStringLiteral("Regular expression"), this);
    boxes->addWidget(match_case_box);
    boxes->addWidget(whole_word_box);
    boxes->addWidget(regex_box);
    boxes->addStretch(1);
    layout->addLayout(boxes);

    status_ = new QLabel(this);
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    find_next_button = panel::flat_button(QStringLiteral("Find Next"), std::nullopt, std::nullopt, this);
    find_previous_button = panel::flat_button(QStringLiteral("Find Previous"), std::nullopt, std::nullopt, this);
    const theme::Colour ok = theme::color(QStringLiteral("panel.ok"));
    replace_button = panel::flat_button(QStringLiteral("Replace"), ok, ok, this);
    replace_all_button = panel::flat_button(QStringLiteral("Replace All"), std::nullopt, std::nullopt, this);
    replace_in_selection_button = panel::flat_button(QStringLiteral("Replace in Selection"), std::nullopt, std::nullopt, this);
    close_button = panel::flat_button(QStringLiteral("Close"), theme::color(QStringLiteral("panel.text_dim")), std::nullopt, this);
    for (QPushButton* b : {find_next_button, find_previous_button, replace_button, replace_all_button,
                           replace_in_selection_button, close_button}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    theme::apply_view_palette(this);

    connect(find_edit, &QLineEdit::textEdited, this, [this] { set_status(QString()); });
    connect(find_edit, &QLineEdit::returnPressed, this, [this] { find_next(); });
    for (QCheckBox* box : {match_case_box, whole_word_box, regex_box})
        connect(box, &QCheckBox::toggled, this, [this] { set_status(QString()); });
    connect(find_next_button, &QPushButton::clicked, this, [this] { find_next(); });
    connect(find_previous_button, &QPushButton::clicked, this, [this] { find_next(true); });
    connect(replace_button, &QPushButton::clicked, this, [this] { replace_one(); });
    connect(replace_all_button, &QPushButton::clicked, this, [this] { replace_all(false); });
    connect(replace_in_selection_button, &QPushButton::clicked, this, [this] { replace_all(true); });
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
}

fr::SearchOptions FindReplaceDialog::options() const
{
    return fr::SearchOptions{match_case_box->isChecked(), whole_word_box->isChecked(), regex_box->isChecked()};
}

QString FindReplaceDialog::status() const
{
    return status_->text();
}

void FindReplaceDialog::set_status(const QString& text)
{
    status_->setText(text);
}

bool FindReplaceDialog::expression_ok()
{
    if (!regex_box->isChecked())
        return true;
    const QRegularExpression re = fr::expression(find_edit->text(), options());
    if (re.isValid())
        return true;
    set_status(fr::invalid_expression_message(re));
    return false;
}

QTextCursor FindReplaceDialog::search(QcfEditor* editor, const QTextCursor& from, bool backward) const
{
    const fr::SearchOptions o = options();
    QTextDocument::FindFlags flags;
    if (backward)
        flags |= QTextDocument::FindBackward;
    if (o.whole_word)
        flags |= QTextDocument::FindWholeWords;
    QTextDocument* doc = editor->document();
    if (o.regular_expression)
        return doc->find(fr::expression(find_edit->text(), o), from, flags);
    if (o.match_case)
        flags |= QTextDocument::FindCaseSensitively;
    return doc->find(find_edit->text(), from, flags);
}

bool FindReplaceDialog::find_next(bool backward)
{
    QcfEditor* editor = current_editor_ ? current_editor_() : nullptr;
    if (!editor || find_edit->text().isEmpty())
        return false;
    if (!expression_ok())
        return false;
    QTextCursor found = search(editor, editor->textCursor(), backward);
    if (found.isNull()) {
        // Wrap around: once more from the start (or the end) of the document.
        QTextCursor edge(editor->document());
        edge.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        editor->setTextCursor(edge);
        found = search(editor, edge, backward);
    }
    if (found.isNull()) {
        set_status(fr::PHRASE_NOT_FOUND);
        return false;
    }
    editor->setTextCursor(found);
    editor->ensureCursorVisible();
    set_status(QString());
    return true;
}

void FindReplaceDialog::replace_one()
{
    QcfEditor* editor = current_editor_ ? current_editor_() : nullptr;
    if (!editor || find_edit->text().isEmpty())
        return;
    if (!expression_ok())
        return;
    QTextCursor selection = editor->textCursor();
    if (fr::selection_is_match(selection.selectedText(), find_edit->text(), options())) {
        selection.insertText(replace_edit->text());
        editor->setTextCursor(selection);
    }
    find_next();
}

void FindReplaceDialog::replace_all(bool in_selection)
{
    QcfEditor* editor = current_editor_ ? current_editor_() : nullptr;
    if (!editor || find_edit->text().isEmpty())
        return;
    QTextDocument* doc = editor->document();
    int start = 0;
    int end = doc->characterCount() - 1;
    if (in_selection) {
        const QTextCursor selection = editor->textCursor();
        if (!selection.hasSelection()) {
            set_status(fr::NOTHING_SELECTED);
            return;
        }
        start = selection.selectionStart();
        end = selection.selectionEnd();
    }
    // The marker moves with the text, so it keeps marking the range's end while the
    // replacements change the length before it.
    QTextCursor marker(doc);
    marker.setPosition(end);
    if (!expression_ok())
        return;

    const QString replacement = replace_edit->text();
    int count = 0;
    QTextCursor block(doc);
    block.beginEditBlock();
    QTextCursor from(doc);
    from.setPosition(start);
    while (from.position() <= marker.position()) {
        QTextCursor found = search(editor, from, false);
        if (found.isNull() || found.selectionEnd() > marker.position())
            break;
        const bool empty = !found.hasSelection();
        found.insertText(replacement);
        ++count;
        // Inserted text is never searched again; an empty match moves on one character.
        int next = found.position() + (empty ? 1 : 0);
        if (next > doc->characterCount() - 1)
            break;
        from.setPosition(next);
    }
    block.endEditBlock();
    set_status(fr::replacements_made_message(count));
}

} // namespace edit_orvel::ui
