// A small grouped bar chart painted by hand: named series of values over categories.
#pragma once

#include <QList>
#include <QPair>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace edit_orvel::ui {

// One set of bars, one value per category; a value of nothing is a gap (no bar at all,
// never a bar at zero, which would read as a perfect fit).
struct Series {
    QString key;   // handed back on clicks
    QString label;
    QString color; // hexadecimal, with or without "#"
    QList<std::optional<double>> values;
    QStringList colors; // optional per-bar colours; a missing or empty one uses `color`
};

class BarChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int MARGIN_LEFT = 42;
    static constexpr int MARGIN_TOP = 12;
    static constexpr int MARGIN_RIGHT = 8;
    static constexpr int MARGIN_BOTTOM = 16;

    explicit BarChart(QWidget* parent = nullptr);

    // Replaces what is drawn and clears the hover.
    void set_data(const QStringList& categories, const QList<Series>& series, std::optional<int> current_index = std::nullopt);
    void set_log_scale(bool on);
    bool log_scale() const { return log_scale_; }

    const QStringList& categories() const { return categories_; }
    const QList<Series>& series() const { return series_; }
    // True when there is something to draw (else the chart shows its empty text).
    bool has_values() const;

    // The plot area inside the margins, at least one pixel each way.
    QRect plot_rect() const;
    // (bottom, top) of the value axis over every value of every series.
    static QPair<double, double> value_axis(const QList<Series>& series, bool log_scale);
    // The tick values from bottom to top for a plot of that height.
    static QList<double> tick_values(const QPair<double, double>& axis, int plot_height, bool log_scale);
    // "0", then no decimals from 100, one from 10, two below.
    static QString value_text(double value);

    // Every how many categories a label is written: 1 while all labels fit side by side,
    // more when the plot is too narrow for them, so that no two labels run together.
    int label_step() const;

    // The bar (or gap target) under a point of the last painting: (category, series index).
    std::optional<QPair<int, int>> bar_at(const QPoint& point) const;
    std::optional<QPair<int, int>> hovered() const { return hover_; }
    // The category last chosen, by a click or by the arrow keys (Left, Right, Home, End).
    std::optional<int> chosen() const { return chosen_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void bar_clicked(int category_index, const QString& series_key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Target {
        int category = 0;
        int series = 0;
        QRect rect;
        bool gap = false;
    };

    QStringList categories_;
    QList<Series> series_;
    std::optional<int> current_index_;
    bool log_scale_ = false;
    QList<Target> targets_; // of the last painting, in painting order
    std::optional<QPair<int, int>> hover_;
    std::optional<int> chosen_;
};

} // namespace edit_orvel::ui
