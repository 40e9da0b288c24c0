// The history panel in its placeholder state.
#include "ui/panels/history_panel.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"
#include "ui/widgets/tab_bar.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace edit_orvel::ui {

HistoryPanel::HistoryPanel(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    metric_tabs_ = new ItalicTabBar(this);
    for (const char* label : {"Global Chi2", "R_Bragg", "Magnetic R-Factor", "Chi2 (per pattern)"})
        metric_tabs_->addTab(QString::fromUtf8(label));
    // The metric tabs are not documents: they carry no close buttons.
    for (int i = 0; i < metric_tabs_->count(); ++i)
        if (QWidget* button = metric_tabs_->tabButton(i, QTabBar::RightSide))
            button->hide();
    metric_tabs_->setDrawBase(false);
    metric_tabs_->setExpanding(false);
    metric_tabs_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    theme::styled(metric_tabs_, [] { return panel::tab_bar_style(); });
    layout->addWidget(metric_tabs_);

    QFrame* chart_card = panel::card(QStringLiteral("history_chart"), panel::PANEL_RADIUS, this);
    auto* chart_layout = new QVBoxLayout(chart_card);
    placeholder_ = new QLabel(chart_card);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    theme::styled(placeholder_, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.text_dim")).value()); });
    chart_layout->addWidget(placeholder_);
    layout->addWidget(chart_card, 1);

    auto* segments = new QHBoxLayout();
    older_ = panel::flat_button(QString::fromUtf8("\u2039 Older"), std::nullopt, std::nullopt, this);
    newer_ = panel::flat_button(QString::fromUtf8("More recent \u203a"), std::nullopt, std::nullopt, this);
    older_->setMinimumWidth(50);
    newer_->setMinimumWidth(50);
    segment_label_ = new QLabel(this);
    theme::styled(segment_label_, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.text_dim")).value()); });
    segments->addWidget(older_);
    segments->addWidget(segment_label_, 1);
    segments->addWidget(newer_);
    layout->addLayout(segments);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(4);
    log_scale_ = panel::check_box(QStringLiteral("Log scale"), this);
    load_ = panel::flat_button(QStringLiteral("Load this state"), std::nullopt, std::nullopt, this);
    clear_ = panel::flat_button(QString::fromUtf8("Clear history\u2026"), std::nullopt, std::nullopt, this);
    load_->setMinimumWidth(60);
    clear_->setMinimumWidth(60);
    actions->addWidget(log_scale_);
    actions->addStretch(1);
    actions->addWidget(load_);
    actions->addWidget(clear_);
    layout->addLayout(actions);

    theme::apply_view_palette(this);
    refresh();
}

void HistoryPanel::set_document(const std::optional<QString>& qcf_path)
{
    path_ = qcf_path;
    refresh();
}

void HistoryPanel::refresh()
{
    // No archive can be read yet, so every file shows the placeholder.
    placeholder_->setText(path_ ? QStringLiteral("No archived refinements of %1 yet").arg(QFileInfo(*path_).fileName())
                                : QStringLiteral("Save this file to keep a history of its refinements"));
    metric_tabs_->setEnabled(false);
    older_->setVisible(false);
    newer_->setVisible(false);
    segment_label_->clear();
    segment_label_->setVisible(false);
    log_scale_->setEnabled(false);
    load_->setEnabled(false);
    clear_->setEnabled(false);
}

QSize HistoryPanel::sizeHint() const
{
    // Wide enough for the button rows (the metric tabs scroll); the left docks take this
    // as their first width.
    return QSize(340, QWidget::sizeHint().height());
}

} // namespace edit_orvel::ui
