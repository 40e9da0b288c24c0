// The scrollable window that shows a keyword definition too long for a tooltip.
#include "ui/widgets/definition_popup.h"
#include "ui/widgets/panel_kit.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace edit_orvel::ui {

// Builds one reusable popup, a title row over a read-only text body, and fills, sizes and places
// it each time a definition is shown. The constructor creates title_ and body_ once, and
// show_definition replaces their contents before it measures the text, so size and position follow
// the current definition. The popup closes by hiding, through the button or Esc, so the same
// object and its child widgets serve the next call. The text accessors read straight from the
// child widgets, so there is no second copy to keep in step.
DefinitionPopup::DefinitionPopup(QWidget* parent) : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    // Showing the popup leaves the active window active, so typing there is not interrupted.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameShape(QFrame::Box);
    // The tooltip colours of the inherited palette: the popup reads like a large tooltip.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 4, 4, 2);
    title_ = new QLabel(this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    header->addWidget(title_, 1);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setFixedSize(panel::scaled(18), panel::scaled(18));
    close->setToolTip(QStringLiteral("Close (Esc)"));
    connect(close, &QToolButton::clicked, this, &QWidget::hide);
    header->addWidget(close, 0, Qt::AlignTop);
    outer->addLayout(header);

    body_ = new QTextBrowser(this);
    body_->setFrameShape(QFrame::NoFrame);
    // The text view gets the palette explicitly, so that its Base and Text roles match the tooltip
    // colours of the frame around it.
    body_->setPalette(pal);
    body_->setOpenExternalLinks(false);
    body_->setOpenLinks(false);
    QFont mono = panel::fixed_font();
    mono.setPointSize(9);
    body_->setFont(mono);
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    outer->addWidget(body_, 1);

    auto* note = new QLabel(QStringLiteral("Text can be selected and copied"), this);
    QFont small = note->font();
    // A font sized in pixels reports a point size of -1; the floor of 7 keeps the value valid in
    // that case too.
    small.setPointSize(std::max(7, small.pointSize() - 1));
    note->setFont(small);
    note->setContentsMargins(8, 2, 8, 6);
    QPalette dim = pal;
    QColor faded = pal.color(QPalette::WindowText);
    faded.setAlpha(150);
    dim.setColor(QPalette::WindowText, faded);
    note->setPalette(dim);
    outer->addWidget(note);
}

QString DefinitionPopup::title() const
{
    return title_->text();
}

QString DefinitionPopup::body() const
{
    return body_->toPlainText();
}

void DefinitionPopup::show_definition(const QString& keyword, const QString& definition, const QPoint& global_point)
{
    title_->setText(keyword);
    body_->setPlainText(definition);
    body_->verticalScrollBar()->setValue(0);

    const QFontMetrics fm(body_->font());
    int widest = 0;
    const QStringList lines = definition.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));
    // The extra 40 pixels leave room beyond the text itself. A widest line of 300 gives 340, one
    // of 100 is raised to 320, and one of 900 is held at 620.
    const int width = std::clamp(widest + 40, MIN_WIDTH, MAX_WIDTH);
    const int height = std::min(int(lines.size() + 1) * fm.lineSpacing() + 70, MAX_HEIGHT);

    QScreen* screen = QGuiApplication::screenAt(global_point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, a large rectangle from the origin stands in, so the placement below
    // still has bounds to work with.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
    int x = global_point.x() + 16;
    int y = global_point.y() + 20;
    if (x + width > area.right())
        x = std::max(area.left(), area.right() - width);
    if (y + height > area.bottom()) {
        // No room below the pointer, so the popup goes above it: with a bottom of 1079, a pointer
        // at 1000 and a height of 145, 1020 + 145 is too far and y becomes 847.
        y = global_point.y() - height - 8;
        if (y < area.top())
            y = std::max(area.top(), area.bottom() - height);
    }
    resize(width, height);
    move(x, y);
    show();
    raise();
}

void DefinitionPopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace edit_orvel::ui
