// The shared look of the editor's windows: measurements, stylesheet builders and small widgets.
#pragma once

#include "ui/theme.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QMenu;
class QPushButton;
class QToolBar;
class QToolButton;

namespace edit_orvel::ui::panel {

using theme::Colour;
using OptColour = std::optional<Colour>;

inline constexpr int CARD_RADIUS = 8;
inline constexpr int CHIP_RADIUS = 6;
inline constexpr int BUTTON_RADIUS = 6;
inline constexpr int PANEL_RADIUS = 10;
inline const QMargins CARD_MARGINS{12, 8, 12, 8};
inline const QMargins PANEL_MARGINS{10, 10, 10, 10};
inline constexpr int SPIN_BUTTON_WIDTH = 16;
inline constexpr int DOCK_MARGIN = 4;
inline constexpr int DOCK_BUTTON_SIZE = 14;
inline constexpr int DOCK_ICON_SIZE = 12;

// How much larger the application's font is than the usual 9 points (12 pixels), and 1 at
// or below it: the pixel sizes the stylesheets give texts and small parts grow with the
// font in force, so that a user's large font reaches them too.
double font_scale();
// `pixels` grown by font_scale(), rounded.
int scaled(int pixels);
// A window's opening size, grown with the font as what it shows is (fit_into_screen then
// keeps it within the screen).
QSize opening_size(int width, int height);

// What a top-level window's screen leaves room for: its available area less a title bar and
// borders of about two lines of the window's font.
QSize screen_room(const QWidget* window);
// Makes a top-level window no larger than that room, and moves a shown one inside its
// screen's available area, after give_way_to_screen.
void fit_into_screen(QWidget* window);
// When a window's least size is larger than that room, makes it give way: the parts of a
// dialog or of a floating dock's widget go into a scroll area above their buttons
// (scroll_body), and the least size is cut to the room; a window larger than the room is
// made to fit it. Answers whether the least size was past the room. Called again as a
// window's least size grows, it does nothing while that size fits.
bool give_way_to_screen(QWidget* window);
// Puts every part of `holder`'s layout into a scroll area, but the row holding its dialog
// button box, which stays below it in view. Done once; false when the holder has no layout
// or its parts already scroll.
bool scroll_body(QWidget* holder);

// The font of every fixed-width view (the editor, previews, transcripts, result tables, cards):
// the system's fixed font when it is fixed-pitch, otherwise the first installed family that
// is. Columns of numbers line up only in such a font. Never smaller than the application's
// font in force.
QFont fixed_font();

// The two text styles (declarations without a selector).
QString value_text_style(const OptColour& colour = std::nullopt);
QString caption_text_style();

// Stylesheet builders; optional colours are read again by role through theme::live.
QString card_style(int radius = CARD_RADIUS, const OptColour& background = std::nullopt, const OptColour& border = std::nullopt);
QString floating_window_style(const Colour& background, const OptColour& border = std::nullopt);
QString flat_style(const OptColour& colour = std::nullopt, const OptColour& border = std::nullopt);
// The one rule of every check box, free (check_style) or in a cell of an item view.
QString check_style();
QString item_indicator_style();
// The tooltips of a window's widgets (a tooltip takes its look from its widget's window).
QString tooltip_style();
// What every dialog wears around its contents (the dialogs' base sets it).
QString window_style();
QString combo_style();
QString spin_style();
QString text_style();
QString item_view_style(bool decorated = true, const OptColour& accent = std::nullopt, const OptColour& on_accent = std::nullopt);
QString table_style();
// The sections of every header and the header's own ground past the last one.
QString header_style();
QString tab_bar_style();
QString toolbar_style();
// Keeps the layout margins of a toolbar at `margins`. A toolbar sets its own margins from
// its style whenever its style changes, which a theme switch does (a new stylesheet), though
// not when it is first dressed: without this the toolbar grew by those margins for good at
// the first switch.
void hold_toolbar_margins(QToolBar* toolbar, const QMargins& margins);
QString menu_style();
// Gives every entry of the menu a mnemonic that no other entry of it has, now and each time
// the menu is about to show (entries come and go): an entry keeps its own letter while no
// entry before it took it, and otherwise takes the first free letter of one of its words,
// or of any of them.
void give_mnemonics(QMenu* menu);
QString dock_style();

// An empty frame wearing the card surface under its object name, ready for a layout.
QFrame* card(const QString& object_name = QStringLiteral("panel"), int radius = PANEL_RADIUS, QWidget* parent = nullptr);

// A card with an upper-case caption over a large value.
class StatCard : public QFrame {
    Q_OBJECT
public:
    explicit StatCard(const QString& caption, QWidget* parent = nullptr);
    // Sets the value and its colour (none means "panel.text") and shows the colour at once.
    void set_value(const QString& text, const OptColour& colour = std::nullopt);

    QLabel* caption = nullptr;
    QLabel* value = nullptr;

private:
    OptColour value_colour_;
};

// A word-wrapped verdict label framed in its colour.
class Chip : public QLabel {
    Q_OBJECT
public:
    Chip(const QString& text, const Colour& colour, QWidget* parent = nullptr);
    // The declarations of a chip in `colour`, for a caller that recolours it through styled().
    static QString style_for(const Colour& colour);
    // Never less tall than its text wrapped at the width it has: a window made small squeezes
    // other parts, not the chip's last lines.
    QSize minimumSizeHint() const override;

    Colour colour;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int wrapped_height_ = -1; // the height its text takes at its width, when last resized
};

QPushButton* flat_button(const QString& text, const OptColour& colour = std::nullopt, const OptColour& border = std::nullopt, QWidget* parent = nullptr);
QCheckBox* check_box(const QString& text = QString(), QWidget* parent = nullptr);
QComboBox* combo(const QList<QPair<QString, QVariant>>& items = {}, QWidget* parent = nullptr);
// Gives each button the box holds now a flat style by its role.
QDialogButtonBox* style_button_box(QDialogButtonBox* box, const OptColour& accent = std::nullopt);

// The title bar that replaces a dock's own: caption, minimise, maximise and close.
class DockTitleBar : public QWidget {
    Q_OBJECT
public:
    DockTitleBar(const QString& title, std::function<void()> on_minimize, std::function<void()> on_maximize,
                 std::function<void()> on_close, std::function<void()> on_toggle_float, QWidget* parent = nullptr);

    QLabel* caption = nullptr;
    QToolButton* minimize_button = nullptr;
    QToolButton* maximize_button = nullptr;
    QToolButton* close_button = nullptr;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::function<void()> on_toggle_float_;
};

DockTitleBar* dock_title_bar(const QString& title, std::function<void()> on_minimize, std::function<void()> on_maximize,
                             std::function<void()> on_close, std::function<void()> on_toggle_float);
// The maximise button shows what a click does next: "restore" when maximised.
void set_dock_maximized_icon(DockTitleBar* bar, bool maximized);

} // namespace edit_orvel::ui::panel
