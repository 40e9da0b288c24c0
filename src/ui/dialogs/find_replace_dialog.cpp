// The one non-modal Find and Replace window of the main window.
#include "ui/dialogs/find_replace_dialog.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace fr = core::find_replace;

// Collects search texts and options and turns clicks into signals, without searching anything
// itself. A receiver of find_requested, replace_requested or replace_all_requested can take the
// current input from request() and put its outcome in the status line through report(). Changing
// the search text or an option clears that line. Hiding the window stores its geometry, which
// present() restores before showing it again.
FindReplaceDialog::FindReplaceDialog(QWidget* parent)
    : ThemedDialog(parent)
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

    status_label_ = new QLabel(this);
    layout->addWidget(status_label_);

    auto* buttons = new QHBoxLayout;
    find_next_button = panel::flat_button(QStringLiteral("Find Next"), std::nullopt, std::nullopt, this);
    find_previous_button = panel::flat_button(QStringLiteral("Find Previous"), std::nullopt, std::nullopt, this);
    const theme::Colour ok = theme::color(QStringLiteral("panel.ok"));
    replace_button = panel::flat_button(QStringLiteral("Replace"), ok, ok, this);
    replace_all_button = panel::flat_button(QStringLiteral("Replace All"), std::nullopt, std::nullopt, this);
    replace_in_selection_button = panel::flat_button(QStringLiteral("Replace in Selection"), std::nullopt, std::nullopt, this);
    close_button = panel::flat_button(QStringLiteral("Close"), std::nullopt, std::nullopt, this);
    for (QPushButton* b : {find_next_button, find_previous_button, replace_button, replace_all_button,
                           replace_in_selection_button, close_button}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, so Return in a text
        // field would also click one of them. With this off, Return in the find field does nothing
        // but emit find_requested.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    theme::apply_view_palette(this);

    // A status describes the search it came from, so it is cleared once the search text changes.
    // textEdited fires for the user's typing and not for setText(), so filling the field from code
    // leaves the status standing. The replacement field isn't connected, since it has no part in
    // what is found.
    connect(find_edit, &QLineEdit::textEdited, this, [this] { report(QString()); });
    connect(find_edit, &QLineEdit::returnPressed, this, [this] { Q_EMIT find_requested(false); });
    for (QCheckBox* box : {match_case_box, whole_word_box, regex_box})
        connect(box, &QCheckBox::toggled, this, [this] { report(QString()); });
    // The flag is the direction: false searches forward, as Return in the find field does, and
    // true searches backward.
    connect(find_next_button, &QPushButton::clicked, this, [this] { Q_EMIT find_requested(false); });
    connect(find_previous_button, &QPushButton::clicked, this, [this] { Q_EMIT find_requested(true); });
    connect(replace_button, &QPushButton::clicked, this, [this] { Q_EMIT replace_requested(); });
    // Both buttons share one signal, and its flag tells whether the replacement is limited to the
    // selection.
    connect(replace_all_button, &QPushButton::clicked, this, [this] { Q_EMIT replace_all_requested(false); });
    connect(replace_in_selection_button, &QPushButton::clicked, this, [this] { Q_EMIT replace_all_requested(true); });
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
}

fr::SearchOptions FindReplaceDialog::options() const
{
    // The values are matched by position: case, whole word, regular expression. All three are
    // bools, so a changed order here or in SearchOptions would still compile and silently swap the
    // options.
    return fr::SearchOptions{match_case_box->isChecked(), whole_word_box->isChecked(), regex_box->isChecked()};
}

document_find::FindRequest FindReplaceDialog::request() const
{
    // Built afresh from the widgets on each call, so a caller gets the input as it stands then and
    // not as it was at the last search.
    return document_find::FindRequest{find_edit->text(), replace_edit->text(), options()};
}

QString FindReplaceDialog::status() const
{
    return status_label_->text();
}

void FindReplaceDialog::report(const QString& status)
{
    status_label_->setText(status);
}

void FindReplaceDialog::present()
{
    // A window manager places a dialog shown again as if it were new; the user put it
    // where it stood for a reason.
    if (!isVisible() && !closed_geometry_.isEmpty())
        restoreGeometry(closed_geometry_);
    // For a window that is already visible show() changes nothing, and the next two calls bring it
    // to the front and give it the keyboard. The geometry is restored before this point so that
    // the window doesn't appear in one place and jump to another.
    show();
    raise();
    activateWindow();
}

void FindReplaceDialog::hideEvent(QHideEvent* event)
{
    // Saving on the hide event covers the Close button, Escape and the title bar alike, since each
    // of them ends in hiding the window.
    closed_geometry_ = saveGeometry();
    QDialog::hideEvent(event);
}

} // namespace edit_orvel::ui
