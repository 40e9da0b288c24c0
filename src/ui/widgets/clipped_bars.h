// Scroll bars drawn with the painter kept to the bar.
#pragma once

class QAbstractScrollArea;
class QScrollBar;
class QStyle;

namespace edit_orvel::ui::clipped_bars {

// A style for scroll bars: the application's own, drawing a bar with the painter clipped to
// the bar; the look is the same. Under a window's own clip alone the painter draws each long
// line of a bar pixel by pixel, splitting the drawing across the toolkit's thread pool and
// waiting for it; clipped to a rectangle it writes those lines itself. (A fill of many rows,
// such as a tall bar's groove, is still split.) On a busy machine such a wait is a pause the
// user feels whenever a large view's bars are repainted. One object for the process, owned by
// the application.
QStyle* style();

// Gives `bar` that style, unless it has a style of its own or the application's style is one
// that cannot be made again by its name.
void draw_clipped(QScrollBar* bar);

// The same for both of `area`'s bars.
void draw_clipped(QAbstractScrollArea* area);

} // namespace edit_orvel::ui::clipped_bars
