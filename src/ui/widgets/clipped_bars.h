// Scroll bars drawn with the painter kept to the bar.
#pragma once

class QAbstractScrollArea;
class QScrollBar;
class QStyle;

namespace edit_orvel::ui::clipped_bars {

// The application's style, drawing a scroll bar with the painter clipped to the bar; the look
// is the same. Under a window's own clip alone the painter draws each long line of a bar pixel
// by pixel, splits the drawing across the toolkit's thread pool and waits for it; clipped to a
// rectangle it writes the pixels itself. On a busy machine that wait is a pause the user feels
// whenever a large view's bars are repainted. One object for the process, owned by the
// application.
QStyle* style();

// Gives `bar` that style, unless it has a style of its own.
void draw_clipped(QScrollBar* bar);

// The same for both of `area`'s bars.
void draw_clipped(QAbstractScrollArea* area);

} // namespace edit_orvel::ui::clipped_bars
