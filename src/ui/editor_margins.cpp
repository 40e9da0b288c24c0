// The strips around a control-file editor's text: the line-number gutter and the focus banner.
#include "ui/editor_margins.h"

#include "ui/qcf_editor.h"

#include <QMouseEvent>
#include <QPaintEvent>

namespace edit_orvel::ui {

Gutter::Gutter(QcfEditor* editor) : QWidget(editor), editor_(editor) {}

QSize Gutter::sizeHint() const
{
    return QSize(editor_->gutter_width(), 0);
}

void Gutter::paintEvent(QPaintEvent* event)
{
    editor_->paint_gutter(event);
}

void Gutter::mousePressEvent(QMouseEvent* event)
{
    // Only the fold column toggles; a press on the numbers is left to the widget below.
    const int x = int(event->position().x());
    if (x >= width() - FOLD_COLUMN_WIDTH) {
        editor_->toggle_fold_at(int(event->position().y()) - editor_->focus_banner_height());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

FocusBanner::FocusBanner(QcfEditor* editor) : QWidget(editor), editor_(editor) {}

void FocusBanner::paintEvent(QPaintEvent* event)
{
    editor_->paint_focus_banner(event);
}

} // namespace edit_orvel::ui
