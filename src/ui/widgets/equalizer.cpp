// The metric strip: the score of every figure of every cycle drawn as one cell of its row.
#include "ui/widgets/equalizer.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QHash>
#include <QHBoxLayout>
#include <QPixmap>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <deque>

namespace edit_orvel::ui::equalizer {

namespace rc = core::refine_console;
namespace rt = core::refine_thresholds;

namespace {

const QMap<QString, QString>& labels()
{
    static const QMap<QString, QString> table{
        {QStringLiteral("global_chi2"), QStringLiteral("Chi2\nglobal")},
        {QStringLiteral("rwp"), QStringLiteral("Rwp")},
        {QStringLiteral("r_bragg"), QStringLiteral("R_Bragg")},
        {QStringLiteral("rf_factor"), QStringLiteral("RF-factor")},
        {QStringLiteral("rf2w"), QStringLiteral("RF2w")},
        {QStringLiteral("chi2_intens"), QStringLiteral("Chi2\n(Intens)")},
        {QStringLiteral("temp"), QStringLiteral("Temp")},
        {QStringLiteral("pct_accepted"), QStringLiteral("%Acc")},
        {QStringLiteral("step"), QStringLiteral("<Step>")},
    };
    return table;
}

void add_group(QList<Metric>& out, const QString& group, const QMap<rc::PhasePattern, rc::Figure>& values)
{
    const bool several = values.size() > 1;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString suffix = QStringLiteral("%1:%2").arg(it.key().first).arg(it.key().second);
        QString label = labels().value(group);
        if (several)
            label += QStringLiteral(" (%1)").arg(suffix);
        out << Metric{group + QLatin1Char(':') + suffix, label, it.value()};
    }
}

// The lightness of lit cells, in 0..255, from the theme's percentage.
int lit_lightness()
{
    return int(std::lround(theme::number(QStringLiteral("panel.lit_lightness")) * 255.0 / 100.0));
}

} // namespace

QList<Metric> flatten(const rc::ConsoleCycle& cycle)
{
    QList<Metric> out;
    if (cycle.global_chi2)
        out << Metric{QStringLiteral("global_chi2"), labels().value(QStringLiteral("global_chi2")), cycle.global_chi2};
    const bool several = cycle.rwp.size() > 1;
    for (auto it = cycle.rwp.cbegin(); it != cycle.rwp.cend(); ++it) {
        QString label = labels().value(QStringLiteral("rwp"));
        if (several)
            label += QStringLiteral(" (%1)").arg(it.key());
        out << Metric{QStringLiteral("rwp:%1").arg(it.key()), label, it.value()};
    }
    add_group(out, QStringLiteral("r_bragg"), cycle.r_bragg);
    add_group(out, QStringLiteral("rf_factor"), cycle.rf_factor);
    add_group(out, QStringLiteral("rf2w"), cycle.rf2w);
    add_group(out, QStringLiteral("chi2_intens"), cycle.chi2_intens);
    return out;
}

QList<Metric> flatten(const rc::AnnealingStep& step)
{
    QList<Metric> out;
    if (step.chi_square)
        out << Metric{QStringLiteral("chi_square"), QStringLiteral("<%1>").arg(step.cost_label), step.chi_square};
    if (step.temp)
        out << Metric{QStringLiteral("temp"), labels().value(QStringLiteral("temp")), step.temp};
    if (step.pct_accepted)
        out << Metric{QStringLiteral("pct_accepted"), labels().value(QStringLiteral("pct_accepted")), step.pct_accepted};
    if (step.step)
        out << Metric{QStringLiteral("step"), labels().value(QStringLiteral("step")), step.step};
    return out;
}

QList<Metric> flatten(const Item& item)
{
    return std::visit([](const auto& it) { return flatten(it); }, item);
}

QString base_metric(const QString& key)
{
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    return colon < 0 ? key : key.left(colon);
}

QString value_text(std::optional<double> value)
{
    if (!value || std::isnan(*value))
        return QStringLiteral("—");
    const double magnitude = std::fabs(*value);
    if (magnitude >= 1000)
        return QString::asprintf("%.0f", *value);
    if (magnitude >= 10)
        return QString::asprintf("%.2f", *value);
    return QString::asprintf("%.4f", *value);
}

QColor cell_colour(std::optional<double> badness)
{
    const int hue = int(std::lround(rt::hue(badness)));
    return QColor::fromHsl(hue, 178, lit_lightness());
}

QString badness_hex(std::optional<double> badness)
{
    return cell_colour(badness).name(QColor::HexRgb).mid(1).toLower();
}

// One row's cells, painted: a long annealing search of hundreds of steps is a few hundred
// rectangles of one widget instead of hundreds of widgets in a layout.
class StripCells : public QWidget {
public:
    explicit StripCells(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(panel::scaled(STRIP_HEIGHT));
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

    // nothing: unlit; otherwise the lit cell's score. In blocks that never move: a long run
    // adds cells for ever, and an array would copy every earlier cell whenever it outgrew
    // its room.
    std::deque<std::optional<std::optional<double>>> cells;
    // The value of each cell, beside it, for its tooltip: its text is made only when asked
    // for, rather than kept for every cell of a long run.
    std::deque<std::optional<double>> values;

    static int content_width(qsizetype count)
    {
        const int inner = count > 0 ? int(count) * CELL_WIDTH + int(count - 1) * CELL_GAP : 0;
        return inner + 2 * 2 + 2; // inner margins and the border
    }
    // The left edge of a cell, in the strip's coordinates.
    static int cell_left(qsizetype index) { return 1 + 2 + int(index) * (CELL_WIDTH + CELL_GAP); }

    void cells_changed()
    {
        setMinimumWidth(content_width(qsizetype(cells.size())));
        update();
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const int index = (help->pos().x() - cell_left(0)) / (CELL_WIDTH + CELL_GAP);
            if (help->pos().x() >= cell_left(0) && index < qsizetype(values.size()) && values[size_t(index)])
                QToolTip::showText(help->globalPos(), value_text(values[size_t(index)]), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // A long run's strip is thousands of cells wide: its frame is drawn only a little
        // beyond the part being painted, its rounded ends then falling outside unless in view.
        const QRect dirty = event->rect();
        QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        constexpr int FRAME_SLACK = 8;
        frame.setLeft(std::max(frame.left(), qreal(dirty.left() - FRAME_SLACK) + 0.5));
        frame.setRight(std::min(frame.right(), qreal(dirty.right() + FRAME_SLACK) + 0.5));
        painter.setPen(QPen(theme::color(QStringLiteral("panel.border")).qcolor(), 1));
        painter.setBrush(theme::color(QStringLiteral("panel.strip")).qcolor());
        painter.drawRoundedRect(frame, 3, 3);
        painter.setPen(Qt::NoPen);
        const QColor pending = theme::color(QStringLiteral("panel.cell_pending")).qcolor();
        const int top = 1 + 2;
        const int height = this->height() - 2 * top;
        // Only the cells in view are painted, each as the picture of its colour.
        const int first = std::max(0, (dirty.left() - cell_left(0)) / (CELL_WIDTH + CELL_GAP));
        const int last = std::min<int>(int(cells.size()) - 1, (dirty.right() - cell_left(0)) / (CELL_WIDTH + CELL_GAP) + 1);
        const qreal ratio = devicePixelRatioF();
        for (int i = first; i <= last; ++i) {
            const auto& cell = cells[size_t(i)];
            painter.drawPixmap(cell_left(i), top, _cell_picture(cell ? cell_colour(*cell) : pending, height, ratio));
        }
    }

private:
    // A cell of `colour`, drawn once for every cell of that colour: a long strip paints
    // hundreds of them at each showing, and a few colours recur.
    const QPixmap& _cell_picture(const QColor& colour, int height, qreal ratio)
    {
        if (ratio != pictures_ratio_) {
            pictures_.clear();
            pictures_ratio_ = ratio;
        }
        const QRgb key = colour.rgba();
        auto it = pictures_.find(key);
        if (it != pictures_.end())
            return it.value();
        QPixmap picture(QSize(CELL_WIDTH, height) * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(0, 0, CELL_WIDTH, height), CELL_RADIUS, CELL_RADIUS);
        painter.end();
        return pictures_.insert(key, picture).value();
    }

    QHash<QRgb, QPixmap> pictures_;
    qreal pictures_ratio_ = 0;
};

Equalizer::Equalizer(QWidget* parent, std::optional<int> max_cycles) : QWidget(parent), max_cycles_(max_cycles)
{
    // The rows' scroll areas are see-through. Said once here for all of them: a style sheet
    // of each row's own would be parsed and applied again for every row, which holds up the
    // pass that shows the first cycle.
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"));
    settle_timer_ = new QTimer(this);
    settle_timer_->setObjectName(QStringLiteral("settle"));
    settle_timer_->setSingleShot(true);
    settle_timer_->setTimerType(Qt::PreciseTimer);
    connect(settle_timer_, &QTimer::timeout, this, &Equalizer::_settle);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->setSpacing(3);
    placeholder_ = new QLabel(QStringLiteral("Waiting for the first cycle…"), this);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    theme::styled(placeholder_, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.text_dim")).value()); });
    layout_->addWidget(placeholder_);

    bar_row_ = new QWidget(this);
    auto* bar_layout = new QHBoxLayout(bar_row_);
    bar_layout->setContentsMargins(0, 0, 0, 0);
    bar_layout->setSpacing(6);
    name_width_ = panel::scaled(NAME_WIDTH);
    bar_layout->addSpacing(name_width_);
    shared_bar_ = new QScrollBar(Qt::Horizontal, bar_row_);
    shared_bar_->setSingleStep(CELL_WIDTH + CELL_GAP);
    bar_layout->addWidget(shared_bar_, 1);
    bar_layout->addSpacing(panel::scaled(VALUE_WIDTH));
    bar_row_->hide();
    layout_->addWidget(bar_row_);
    layout_->addStretch(1);
    connect(shared_bar_, &QScrollBar::valueChanged, this, &Equalizer::_scroll_all);
}

void Equalizer::set_placeholder(const QString& text)
{
    placeholder_->setText(text);
}

QString Equalizer::placeholder_text() const
{
    return placeholder_->text();
}

bool Equalizer::placeholder_visible() const
{
    return !placeholder_->isHidden();
}

Equalizer::Row* Equalizer::_row(const QString& key)
{
    for (Row& row : rows_)
        if (row.key == key)
            return &row;
    return nullptr;
}

const Equalizer::Row* Equalizer::_row(const QString& key) const
{
    for (const Row& row : rows_)
        if (row.key == key)
            return &row;
    return nullptr;
}

void Equalizer::_make_rows(const QList<Metric>& metrics)
{
    placeholder_->hide();
    // The names' column is as wide as the longest word of any name in its font.
    for (const Metric& metric : metrics) {
        const bool headline = metric.key == HEADLINE_KEY || metric.key == ANNEALING_HEADLINE_KEY;
        QFont f = font();
        f.setPixelSize(panel::scaled(headline ? 14 : 11));
        f.setWeight(headline ? QFont::Bold : QFont::DemiBold);
        const QFontMetrics m(f);
        for (const QString& word : QString(metric.label).replace(QLatin1Char('\n'), QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            name_width_ = std::max(name_width_, m.horizontalAdvance(word) + 4);
    }
    if (auto* bar_layout = qobject_cast<QHBoxLayout*>(bar_row_->layout()); bar_layout && bar_layout->count() > 0)
        if (QSpacerItem* gap = bar_layout->itemAt(0)->spacerItem())
            gap->changeSize(name_width_, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    const int prebuilt = max_cycles_ && *max_cycles_ > 0 ? *max_cycles_ : 0;
    for (const Metric& metric : metrics) {
        Row row;
        row.key = metric.key;
        row.label = QString(metric.label).replace(QLatin1Char('\n'), QLatin1Char(' '));
        row.headline = metric.key == HEADLINE_KEY || metric.key == ANNEALING_HEADLINE_KEY;
        // Hidden until its row is built around it.
        row.strip = new StripCells(this);
        row.strip->hide();
        for (int i = 0; i < prebuilt; ++i) {
            row.strip->cells.emplace_back(std::nullopt);
            row.strip->values.emplace_back(std::nullopt);
        }
        row.value_text = QStringLiteral("—");
        rows_ << row;
    }
    // Each row's widgets cost a few milliseconds to make and show: a part of a row a pass
    // (a pass still due from rows cleared since starts on these).
    if (!build_scheduled_)
        _build_next_row();
}

void Equalizer::_build_next_row()
{
    build_scheduled_ = false;
    if (_all_built())
        return;
    _build_step(rows_[built_]);
    if (!_all_built()) {
        build_scheduled_ = true;
        QTimer::singleShot(0, this, &Equalizer::_build_next_row);
    }
}

void Equalizer::_build_step(Row& row)
{
    const bool headline = row.headline;
    switch (row.stage++) {
    case 0: {
        // The row's frame and its name, hidden until the row is whole.
        row.line = new QWidget(this);
        row.line->hide();
        auto* h = new QHBoxLayout(row.line);
        h->setContentsMargins(0, 1, 0, 1);
        h->setSpacing(6);
        row.name = new QLabel(row.label, row.line);
        row.name->setTextFormat(Qt::PlainText);
        row.name->setFixedWidth(name_width_);
        row.name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.name->setWordWrap(true);
        theme::styled(row.name, [headline] {
            return headline ? QStringLiteral("color:%1; font-weight:700; font-size:%2px;").arg(theme::color(QStringLiteral("panel.text")).value()).arg(panel::scaled(14))
                            : QStringLiteral("color:%1; font-weight:600; font-size:%2px;").arg(theme::color(QStringLiteral("panel.text_dim")).value()).arg(panel::scaled(11));
        });
        h->addWidget(row.name);
        return;
    }
    case 1: {
        // The cells in their scroll area.
        row.area = new QScrollArea(row.line);
        row.area->setFixedHeight(panel::scaled(STRIP_HEIGHT));
        row.area->setFrameShape(QFrame::NoFrame);
        row.area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row.area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row.area->setWidgetResizable(true);
        row.area->viewport()->setAutoFillBackground(false);
        row.strip->cells_changed();
        row.area->setWidget(row.strip);
        static_cast<QHBoxLayout*>(row.line->layout())->addWidget(row.area, 1);
        return;
    }
    case 2: {
        // The value.
        row.value = new QLabel(row.value_text, row.line);
        row.value->setFixedWidth(panel::scaled(VALUE_WIDTH));
        row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        theme::styled(row.value, [headline] {
            const QString family = panel::fixed_font().family();
            return headline ? QStringLiteral("color:%1; font-family:\"%2\"; font-weight:700; font-size:%3px;")
                                  .arg(theme::color(QStringLiteral("panel.text")).value(), family)
                                  .arg(panel::scaled(16))
                            : QStringLiteral("color:%1; font-family:\"%2\"; font-size:%3px;")
                                  .arg(theme::color(QStringLiteral("panel.text_dim")).value(), family)
                                  .arg(panel::scaled(12));
        });
        static_cast<QHBoxLayout*>(row.line->layout())->addWidget(row.value);
        return;
    }
    case 3:
        // Every part takes its style before the row is shown.
        row.line->ensurePolished();
        row.line->layout()->activate();
        return;
    default:
        break;
    }
    QScrollBar* own = row.area->horizontalScrollBar();
    connect(own, &QScrollBar::valueChanged, this, &Equalizer::_scroll_all);
    connect(own, &QScrollBar::rangeChanged, this, &Equalizer::_sync_shared_bar);
    if (built_ > 0) {
        // Built after the others: it takes up their place once it has a range of its own.
        connect(own, &QScrollBar::rangeChanged, this, [this, own] {
            if (!syncing_ && own->value() != shared_bar_->value())
                own->setValue(shared_bar_->value());
        });
    }
    ++built_;
    _show_built_rows();
    if (_all_built())
        Q_EMIT rows_built();
}

void Equalizer::_show_built_rows()
{
    // A strip out of sight takes its rows in all at once: each row taken in lays out again
    // whatever shares its room (the transcript, on the other page of the view).
    if (!isVisible() && !_all_built())
        return;
    for (; shown_ < built_; ++shown_) {
        Row& row = rows_[shown_];
        // Below the rows shown before it, above the shared bar and the stretch, with the
        // cells and the value of now.
        row.strip->cells_changed();
        row.value->setText(row.value_text);
        layout_->insertWidget(layout_->count() - 2, row.line);
        row.line->show();
    }
}

void Equalizer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _show_built_rows();
}

void Equalizer::add_cycle(const Item& item)
{
    const QList<Metric> metrics = flatten(item);
    if (metrics.isEmpty())
        return;
    if (rows_.isEmpty())
        _make_rows(metrics);
    const int number = std::holds_alternative<rc::ConsoleCycle>(item) ? std::get<rc::ConsoleCycle>(item).cycle_number
                                                                         : std::get<rc::AnnealingStep>(item).nt;
    const int index = std::max(0, number - 1);
    ++count_;
    for (const Metric& metric : metrics) {
        Row* row = _row(metric.key);
        if (!row)
            continue;
        if (metric.value && !references_.contains(metric.key))
            references_.insert(metric.key, *metric.value);
        const std::optional<double> reference =
            references_.contains(metric.key) ? std::optional<double>(references_.value(metric.key)) : std::nullopt;
        const std::optional<double> score = rt::badness(base_metric(metric.key), metric.value, reference, thresholds_);
        if (index < qsizetype(row->strip->cells.size())) {
            row->strip->cells[size_t(index)] = score;
            row->strip->values[size_t(index)] = metric.value;
        } else {
            row->strip->cells.emplace_back(score);
            row->strip->values.emplace_back(metric.value);
        }
        row->value_text = value_text(metric.value);
    }
    last_index_ = index;
    dirty_ = true;
    _schedule_settle();
}

void Equalizer::_schedule_settle()
{
    // The widgets follow at most once a frame, however many cycles came in it.
    if (settle_timer_->isActive())
        return;
    const qint64 since = last_settle_.isValid() ? last_settle_.elapsed() : FRAME_MS;
    settle_timer_->start(int(std::clamp<qint64>(FRAME_MS - since, 0, FRAME_MS)));
}

void Equalizer::show_now()
{
    while (!_all_built())
        _build_step(rows_[built_]);
    _settle();
}

void Equalizer::show_newest()
{
    _settle();
}

void Equalizer::_settle()
{
    settle_timer_->stop();
    if (!dirty_)
        return;
    last_settle_.start();
    for (qsizetype i = 0; i < built_; ++i) {
        Row& row = rows_[i];
        row.strip->cells_changed();
        row.value->setText(row.value_text);
    }
    dirty_ = false;
    if (following_)
        _follow_newest();
}

void Equalizer::_follow_newest()
{
    if (rows_.isEmpty() || !following_ || built_ == 0)
        return;
    const Row& first = rows_.first();
    first.strip->adjustSize();
    QScrollBar* bar = first.area->horizontalScrollBar();
    const qsizetype count = qsizetype(first.strip->cells.size());
    const qsizetype shown = std::min<qsizetype>(last_index_, count - 1);
    const int viewport = first.area->viewport()->width();
    int target;
    if (shown + 1 < count)
        target = StripCells::cell_left(shown + 1) + CELL_WIDTH + 3 - viewport;
    else
        target = bar->maximum();
    if (target < bar->value() || target > bar->value())
        _scroll_all(std::clamp(target, 0, std::max(bar->maximum(), target)));
}

void Equalizer::_scroll_all(int value)
{
    if (syncing_)
        return;
    syncing_ = true;
    for (qsizetype i = 0; i < built_; ++i)
        rows_[i].area->horizontalScrollBar()->setValue(value);
    shared_bar_->setValue(value);
    syncing_ = false;
    _after_scroll();
}

void Equalizer::_after_scroll()
{
    if (built_ == 0) {
        following_ = true;
        return;
    }
    if (last_index_ < 0) {
        following_ = true;
        return;
    }
    const Row& first = rows_.first();
    const int offset = first.area->horizontalScrollBar()->value();
    const int viewport = first.area->viewport()->width();
    const qsizetype shown = std::min<qsizetype>(last_index_, qsizetype(first.strip->cells.size()) - 1);
    const int left = StripCells::cell_left(shown);
    const int right = left + CELL_WIDTH;
    following_ = right > offset && left < offset + viewport;
}

void Equalizer::_sync_shared_bar()
{
    if (built_ == 0)
        return;
    QScrollBar* own = rows_.first().area->horizontalScrollBar();
    syncing_ = true;
    shared_bar_->setRange(own->minimum(), own->maximum());
    shared_bar_->setPageStep(own->pageStep());
    shared_bar_->setValue(own->value());
    syncing_ = false;
    bar_row_->setVisible(own->maximum() > 0);
    if (following_)
        QTimer::singleShot(0, this, &Equalizer::_follow_newest);
}

void Equalizer::clear()
{
    for (const Row& row : rows_) {
        if (!row.area) {
            // The cells not yet in their row stand alone.
            row.strip->hide();
            row.strip->deleteLater();
        }
        if (row.line) {
            layout_->removeWidget(row.line);
            row.line->hide();
            row.line->deleteLater();
        }
    }
    rows_.clear();
    built_ = 0;
    shown_ = 0;
    references_.clear();
    count_ = 0;
    last_index_ = -1;
    following_ = true;
    placeholder_->show();
    bar_row_->hide();
}

QStringList Equalizer::row_keys() const
{
    QStringList keys;
    for (const Row& row : rows_)
        keys << row.key;
    return keys;
}

std::optional<QString> Equalizer::row_label(const QString& key) const
{
    const Row* row = _row(key);
    return row ? std::optional<QString>(row->label) : std::nullopt;
}

std::optional<QString> Equalizer::value_text_of(const QString& key) const
{
    const Row* row = _row(key);
    return row ? std::optional<QString>(row->value_text) : std::nullopt;
}

QList<std::optional<std::optional<double>>> Equalizer::cells_of(const QString& key) const
{
    const Row* row = _row(key);
    return row ? QList<std::optional<std::optional<double>>>(row->strip->cells.begin(), row->strip->cells.end())
               : QList<std::optional<std::optional<double>>>();
}

QScrollArea* Equalizer::strip_area_of(const QString& key) const
{
    const Row* row = _row(key);
    return row ? row->area : nullptr;
}

} // namespace edit_orvel::ui::equalizer
