// The pattern panel in its empty state.
#include "ui/panels/prf_panel.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QLabel>
#include <QVBoxLayout>

namespace edit_orvel::ui {

PrfPanel::PrfPanel(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(panel::DOCK_MARGIN, panel::DOCK_MARGIN, panel::DOCK_MARGIN, panel::DOCK_MARGIN);
    QFrame* frame = panel::card(QStringLiteral("prf_card"), panel::PANEL_RADIUS, this);
    outer->addWidget(frame);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(panel::PANEL_MARGINS);
    plot_ = new QWidget(frame);
    plot_->setMinimumHeight(120);
    auto* plot_layout = new QVBoxLayout(plot_);
    empty_label_ = new QLabel(QStringLiteral("No pattern to draw for this file"), plot_);
    empty_label_->setAlignment(Qt::AlignCenter);
    theme::styled(empty_label_, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.text_dim")).value()); });
    plot_layout->addWidget(empty_label_);
    inner->addWidget(plot_);
    theme::apply_view_palette(this);
}

bool PrfPanel::update_for(const std::optional<QString>& qcf_path, const std::optional<QStringList>& lines)
{
    clear();
    return false;
}

bool PrfPanel::show_prf(const std::optional<QString>& prf_path)
{
    clear();
    return false;
}

void PrfPanel::set_path(const std::optional<QString>& path)
{
    path_ = path;
}

void PrfPanel::clear()
{
    path_.reset();
}

} // namespace edit_orvel::ui
