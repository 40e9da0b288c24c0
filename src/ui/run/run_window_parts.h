// The parts both run windows (one refinement, a sequential series) are built of: the row of
// status cards with the view button, the column of verdicts, and the stack of the metric
// strip and the transcript.
#pragma once

#include "core/refine_thresholds.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

class QHBoxLayout;
class QObject;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace edit_orvel::ui {

namespace equalizer { class Equalizer; }

namespace run {

class TranscriptView;

// The theme's colour of a role named by a literal ("panel.ok").
theme::Colour role(const char* name);

// A frameless scroll area whose content resizes with it, at least 96 pixels high, that shows
// the window's ground through it (a card's rounded corners inside it do not sit on a box).
QScrollArea* transparent_scroll_area(QWidget* parent);

// Calls `call` once on the next pass of the event loop, however often it is asked for until
// then: `scheduled` says a call is due, and whoever runs the call clears it.
void on_next_pass(QObject* context, bool& scheduled, std::function<void()> call);

// A transcript line as the console reader takes it: its line feed (and a carriage return
// before it) cut off; a piece without one stands as it is.
QStringView without_line_end(const QString& line);

// The parts, held beside the window's own: the window builds them into its layout in order
// and reaches them by these names, as its tests and screenshots do.
class RunWindowParts {
public:
    // The cards and the button that switches the views.
    panel::StatCard* status_card = nullptr;
    panel::StatCard* chi2_card = nullptr;
    panel::StatCard* step_card = nullptr;
    QPushButton* mode_button = nullptr;
    // The verdicts shown, in order.
    const QList<panel::Chip*>& chips() const { return chips_; }
    // The strip and the transcript in one stack, in the splitter the window's views share.
    QSplitter* splitter = nullptr;
    QStackedWidget* stack = nullptr;
    equalizer::Equalizer* strip = nullptr;
    TranscriptView* text_view = nullptr;

protected:
    explicit RunWindowParts(QWidget* window) : window_(window) {}
    ~RunWindowParts() = default;

    // Gives the window its object name `name` (the style's selector takes the window's class,
    // `type`), its size and the floating look, and answers its outer layout.
    QVBoxLayout* _frame(const QString& type, const QString& name, int width, int height);
    // The row of cards, all of equal stretch: "Status", the window's own second card
    // (captioned `second_caption`, handed out in `second`), the Chi2 card and "Step"; the
    // mode button "Text output" is made for the window to place beside them.
    QHBoxLayout* _card_row(QVBoxLayout* outer, const QString& second_caption, panel::StatCard*& second,
                           const QString& chi2_caption);
    // The column the verdicts go into. It stands hidden while it holds nothing.
    void _chip_column(QVBoxLayout* outer);
    // The strip (with the cycle limit and the thresholds) and the transcript, in one stack
    // added to `layout`; the strip shows first.
    void _views(QWidget* card, QVBoxLayout* layout, std::optional<int> max_cycles,
                const std::optional<core::refine_thresholds::Thresholds>& thresholds);
    // A verdict at the column's end. Verdicts added to the hidden column are shown with it,
    // all at once, on the event loop's next pass: each widget shown on its own would have the
    // whole window laid out again.
    void _add_chip(const QString& text, const char* role);
    // Hides the column once nothing is left in it.
    void _hide_empty_chip_column();
    // The transcript instead of the strip, or back; the button names the other view.
    void _set_text_mode(bool on);

    QWidget* window_ = nullptr; // not owned: the window these parts are of
    QWidget* chip_box_ = nullptr; // holds chip_column_
    QVBoxLayout* chip_column_ = nullptr;
    bool chip_box_show_due_ = false;
    QList<panel::Chip*> chips_;
    bool text_mode_ = false;
};

} // namespace run
} // namespace edit_orvel::ui
