// The parts both run windows are built of.
#include "ui/run/run_window_parts.h"

#include "ui/run/transcript_view.h"
#include "ui/theme.h"
#include "ui/widgets/equalizer.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace edit_orvel::ui::run {

// Builds and drives the widgets that the run windows share, leaving them in pointers the window
// then works with. The window calls _frame first for the outer layout, hands that layout to
// _card_row and _chip_column, and gives _views the card that is to hold the stack. _add_chip needs
// the verdict column, and _set_text_mode needs both the stack and the mode button, so they come
// later. The free functions deal with colours, line ends and calls put off to the next pass of the
// event loop.
theme::Colour role(const char* name)
{
    return theme::color(QString::fromLatin1(name));
}

QScrollArea* transparent_scroll_area(QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setMinimumHeight(panel::scaled(96));
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: 0; }"));
    area->viewport()->setAutoFillBackground(false);
    return area;
}

// The flag goes up before the timer is posted, so ten requests in one pass post one timer. Nothing
// here lowers it: a call that left it up would block every later request. Qt drops the timer if
// `context` is destroyed first.
void on_next_pass(QObject* context, bool& scheduled, std::function<void()> call)
{
    if (scheduled)
        return;
    scheduled = true;
    QTimer::singleShot(0, context, std::move(call));
}

// The result points into the characters of `line` and copies nothing, so it must not outlive that
// string.
QStringView without_line_end(const QString& line)
{
    QStringView view(line);
    if (view.endsWith(QLatin1Char('\n')))
        view.chop(1);
    // Tested after the line feed is gone: "abc\r\n" becomes "abc\r" and then "abc". In the other
    // order the carriage return would stay.
    if (view.endsWith(QLatin1Char('\r')))
        view.chop(1);
    return view;
}

QVBoxLayout* RunWindowParts::_frame(const QString& type, const QString& name, int width, int height)
{
    window_->setObjectName(name);
    window_->resize(panel::opening_size(width, height));
    // The builder can be run again later, so it holds its own copies of `type` and `name` and
    // looks the colour up at each run.
    theme::styled(window_, [type, name] {
        return QStringLiteral("%1#%2 { %3 }")
            .arg(type, name, panel::floating_window_style(theme::color(QStringLiteral("panel.background"))));
    });
    auto* outer = new QVBoxLayout(window_);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(10);
    return outer;
}

QHBoxLayout* RunWindowParts::_card_row(QVBoxLayout* outer, const QString& second_caption, panel::StatCard*& second,
                                       const QString& chi2_caption)
{
    auto* cards = new QHBoxLayout;
    cards->setSpacing(8);
    status_card = new panel::StatCard(QStringLiteral("Status"), window_);
    second = new panel::StatCard(second_caption, window_);
    chi2_card = new panel::StatCard(chi2_caption, window_);
    step_card = new panel::StatCard(QStringLiteral("Step"), window_);
    for (panel::StatCard* card : {status_card, second, chi2_card, step_card})
        cards->addWidget(card, 1);
    mode_button = panel::flat_button(QStringLiteral("Text output"), std::nullopt, std::nullopt, window_);
    outer->addLayout(cards);
    return cards;
}

void RunWindowParts::_chip_column(QVBoxLayout* outer)
{
    chip_box_ = new QWidget(window_);
    chip_box_->setObjectName(QStringLiteral("verdicts"));
    chip_column_ = new QVBoxLayout(chip_box_);
    chip_column_->setContentsMargins(0, 0, 0, 0);
    chip_column_->setSpacing(6);
    outer->addWidget(chip_box_);
    chip_box_->hide();
}

// Goes by the layout, not by chips_: a verdict counts as gone once it has left the column.
void RunWindowParts::_hide_empty_chip_column()
{
    if (chip_column_->isEmpty())
        chip_box_->hide();
}

void RunWindowParts::_views(QWidget* card, QVBoxLayout* layout, std::optional<int> max_cycles,
                            const std::optional<core::refine_thresholds::Thresholds>& thresholds)
{
    stack = new QStackedWidget(card);
    strip = new equalizer::Equalizer(stack, max_cycles);
    strip->set_thresholds(thresholds);
    text_view = new TranscriptView(stack);
    dress_transcript(text_view);
    // A stacked widget shows the first page it is given, so the strip goes in first, to match
    // text_mode_ starting as false.
    stack->addWidget(strip);
    stack->addWidget(text_view);
    layout->addWidget(stack);
}

void RunWindowParts::_add_chip(const QString& text, const char* role)
{
    auto* chip = new panel::Chip(text, theme::color(QString::fromLatin1(role)), chip_box_);
    // Verdicts can carry error text from outside, and plain text keeps a "<" in it from being read
    // as markup.
    chip->setTextFormat(Qt::PlainText);
    // isHidden() tells whether the box itself was hidden, not whether the window is on screen, so
    // this also holds before the window is shown.
    if (chip_box_->isHidden()) {
        // Shown under a hidden parent, a widget lays nothing out: the column's own showing
        // does that once for every verdict in it.
        chip->show();
        if (!chip_box_show_due_) {
            chip_box_show_due_ = true;
            QMetaObject::invokeMethod(
                chip_box_,
                [this] {
                    chip_box_show_due_ = false;
                    // The verdicts may have been taken out between the request and this pass.
                    if (chip_column_->isEmpty())
                        return;
                    // The column lays its verdicts out at its own width as it is shown, and
                    // the window's least height comes from how tall they wrap: each takes the
                    // width the window will give it first.
                    if (const QLayout* outer = window_->layout()) {
                        const QMargins margins = outer->contentsMargins();
                        // With 860 pixels inside the window and the margins of 12 that _frame
                        // sets, each verdict gets 860 - 12 - 12 = 836.
                        const int width = window_->contentsRect().width() - margins.left() - margins.right();
                        if (width > 0) {
                            chip_box_->resize(width, chip_box_->height());
                            for (panel::Chip* shown : std::as_const(chips_))
                                shown->resize(width, shown->heightForWidth(width));
                        }
                    }
                    chip_box_->show();
                },
                Qt::QueuedConnection);
        }
    }
    chip_column_->addWidget(chip);
    chips_ << chip;
}

void RunWindowParts::_set_text_mode(bool on)
{
    text_mode_ = on;
    stack->setCurrentWidget(on ? static_cast<QWidget*>(text_view) : static_cast<QWidget*>(strip));
    mode_button->setText(on ? QStringLiteral("Graphical view") : QStringLiteral("Text output"));
}

} // namespace edit_orvel::ui::run
