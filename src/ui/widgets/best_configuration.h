// The best configurations of a simulated-annealing search: one card per phase.
#pragma once

#include "core/refine_console.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace edit_orvel::ui::best_configuration {

inline const QStringList ROW_LABELS{QStringLiteral("PARAMETER"), QStringLiteral("Index / Code"), QStringLiteral("Refined Val")};
inline constexpr int ROW_HEIGHT = 22;

// "—" for nothing; six decimals below 1000, three from there on.
QString parameter_value_text(std::optional<double> value);
// The shortest decimal form that reads back as the same number; a whole number keeps ".0".
QString shortest_text(double value);

class _PhaseCard : public QFrame {
    Q_OBJECT
public:
    explicit _PhaseCard(QWidget* parent = nullptr);
    // Shows the configuration unless it is the one shown last.
    void show_configuration(const core::refine_console::BestConfiguration& configuration);

    QLabel* caption = nullptr;
    QList<QLabel*> chips;
    QGridLayout* grid = nullptr;
    // How often the content was built (a repeated configuration does not rebuild).
    int builds = 0;

private:
    std::optional<core::refine_console::BestConfiguration> shown_;
    QHBoxLayout* chip_row_ = nullptr;
};

// The cards one below the other. Given less height than they need (a short window, many
// phases), they scroll up and down inside the panel, so that the window can keep its other
// views whole; given more, they keep their own heights at the top.
class BestConfigurationsPanel : public QWidget {
    Q_OBJECT
public:
    explicit BestConfigurationsPanel(QWidget* parent = nullptr);
    void update_configurations(const QList<core::refine_console::BestConfiguration>& configurations);
    void clear();
    const QMap<int, _PhaseCard*>& cards() const { return cards_; }
    // The area the cards scroll in.
    QScrollArea* area() const { return area_; }

    // Every card whole: the natural height. The least is the tallest card's, so that a card
    // always shows whole and only the others are scrolled to.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void became_visible();

private:
    QScrollArea* area_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QMap<int, _PhaseCard*> cards_;
};

} // namespace edit_orvel::ui::best_configuration
