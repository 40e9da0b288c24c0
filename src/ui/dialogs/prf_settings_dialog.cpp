// The pattern settings window.
#include "ui/dialogs/prf_settings_dialog.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace pp = pattern_plot;

namespace {

// One number setting as the window offers it. The key ties the row to its field through value_of
// and to its spin box in values_, so all three must use the same spelling.
struct ValueRow {
    const char* key;
    const char* label;
    double low, high, step;
    int decimals;
    const char* tip;
};

// The decimals have to be fine enough for the step: a step of 0.005 needs three, or the box would
// round each step away.
const ValueRow LAYOUT_ROWS[] = {
    {"diff_shift_k", "Residual shift", -5.0, 5.0, 0.1, 2,
     "How far the difference curve is pushed below its own resting place, as a multiple of how far it actually swings."},
    {"bragg_shift_k", "Bragg ticks shift", -2.0, 2.0, 0.01, 2,
     "Where the band of Bragg ticks sits below the pattern, as a fraction of the pattern's own height."},
    {"bragg_height_k", "Bragg ticks height", 0.0, 1.0, 0.005, 3, "How tall the whole tick band is."},
    {"tick_height", "Bragg ticks fill", 0.0, 1.0, 0.05, 2,
     "How much of each phase's own row the ticks actually fill - 1.0 leaves no gap between one phase's band and the next."},
};
const ValueRow LINE_ROWS[] = {
    {"line_width", "Line width", 0.1, 5.0, 0.1, 2, "Thickness of the curves."},
    {"marker_size", "Marker size", 0.5, 10.0, 0.5, 2,
     "Size of the observed points, and of every point in the single-crystal views."},
    {"font_size", "Font size", 4.0, 16.0, 0.5, 2, "Axis labels, tick numbers and the legend."},
};

// Returns a reference, so the same lookup serves for reading and for writing. The reference is
// valid only as long as the given appearance lives.
double& value_of(pp::Appearance& a, const QString& key)
{
    if (key == QLatin1String("diff_shift_k"))
        return a.diff_shift_k;
    if (key == QLatin1String("bragg_shift_k"))
        return a.bragg_shift_k;
    if (key == QLatin1String("bragg_height_k"))
        return a.bragg_height_k;
    if (key == QLatin1String("tick_height"))
        return a.tick_height;
    if (key == QLatin1String("line_width"))
        return a.line_width;
    if (key == QLatin1String("marker_size"))
        return a.marker_size;
    // Every key not matched above lands on the font size. A new row in the tables therefore needs
    // its own branch here, or its spin box would change the font.
    return a.font_size;
}

QString option_label(const QString& key)
{
    for (const pp::Entry& e : pp::OPTIONS)
        if (e.key == key)
            return e.label;
    // A key without an entry is shown as it is, so the box still gets a caption.
    return key;
}

// A group card: a caption in capitals over a form.
QFormLayout* group(QVBoxLayout* into, const QString& caption, QWidget* parent)
{
    // The card is the parent of the title and, through its layout, of the rows; the caller gets
    // only the form to fill.
    QFrame* card = panel::card(QStringLiteral("panel"), panel::PANEL_RADIUS, parent);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(panel::PANEL_MARGINS);
    layout->setSpacing(6);
    auto* title = new QLabel(caption.toUpper(), card);
    theme::styled(title, [] { return panel::caption_text_style(); });
    layout->addWidget(title);
    auto* form = new QFormLayout();
    form->setSpacing(6);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addLayout(form);
    into->addWidget(card);
    return form;
}

QLabel* row_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    theme::styled(label, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.text")).value()); });
    return label;
}

} // namespace

// The plot must exist while the window is built, since its settings are read here without a check.
// The handlers that run later test plot_ each time.
PrfSettingsDialog::PrfSettingsDialog(PrfPlot* plot, QWidget* parent) : ThemedDialog(parent), plot_(plot)
{
    setWindowTitle(QStringLiteral("Pattern settings"));
    // Not modal, so the pattern can be watched and used while the values change. Each change goes
    // to the plot at once; there is no Cancel to take it back.
    setModal(false);
    resize(panel::opening_size(400, 620));
    setObjectName(QStringLiteral("prf_settings"));
    theme::styled(this, [] {
        return QStringLiteral("QDialog#prf_settings { background:%1; }").arg(theme::color(QStringLiteral("panel.background")).value());
    });
    // A copy of the settings that every control keeps up to date beside the plot. It is what store
    // falls back on when the plot is no longer there.
    last_ = plot->settings();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(10);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* inner = new QWidget(scroll);
    // The name limits the transparent background to this widget; a rule without it would also
    // reach the controls inside.
    inner->setObjectName(QStringLiteral("prf_settings_groups"));
    inner->setStyleSheet(QStringLiteral("QWidget#prf_settings_groups { background: transparent; }"));
    auto* groups = new QVBoxLayout(inner);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(10);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);

    auto add_option = [this, inner](QFormLayout* form, const QString& key) {
        QCheckBox* box = panel::check_box(option_label(key), inner);
        theme::styled(box, [] {
            // A greyed option (one the tab's kind of pattern does not draw) says so in its
            // label too, not only in its box.
            return panel::check_style() + QStringLiteral("\nQCheckBox { color:%1; }\nQCheckBox:disabled { color:%2; }")
                                              .arg(theme::color(QStringLiteral("panel.text")).value(),
                                                   theme::color(QStringLiteral("text.disabled")).value());
        });
        // Set before the signal is connected, so showing the present state is not taken for a
        // change by the user.
        box->setChecked(plot_->option(key));
        box->setEnabled(plot_->applies(key));
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
            // The copy is updated before the plot is tested, so a change made without a plot is
            // still saved at the end.
            last_.options[key] = on;
            if (plot_)
                plot_->set_option(key, on);
        });
        form->addRow(box);
        options_.insert(key, box);
    };
    auto add_value = [this, inner](QFormLayout* form, const ValueRow& row) {
        const QString key = QString::fromLatin1(row.key);
        auto* spin = new QDoubleSpinBox(inner);
        spin->setRange(row.low, row.high);
        spin->setSingleStep(row.step);
        spin->setDecimals(row.decimals);
        spin->setAlignment(Qt::AlignRight);
        // Range and decimals come first because setValue clamps and rounds to them. At the default
        // two decimals, 0.035 could not be shown exactly. Such rounding stays in the box: the
        // signal is connected later, so the plot keeps its own value until the user edits it.
        spin->setValue(value_of(plot_->appearance(), key));
        spin->setToolTip(QString::fromLatin1(row.tip));
        theme::styled(spin, [] { return panel::spin_style(); });
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, key](double v) {
            value_of(last_.appearance, key) = v;
            if (!plot_)
                return;
            // The value is written straight into the plot's own appearance, which announces
            // nothing, so the redraw has to be asked for.
            value_of(plot_->appearance(), key) = v;
            plot_->redraw();
        });
        form->addRow(row_label(QString::fromLatin1(row.label), inner), spin);
        values_.insert(key, spin);
    };

    QFormLayout* shown = group(groups, QStringLiteral("Shown"), inner);
    for (const char* key : {"legend", "title", "points"})
        add_option(shown, QString::fromLatin1(key));
    // The scale is a setting of its own and not one of the keyed options, so it bypasses
    // add_option and is not greyed according to the kind of pattern.
    log_box_ = panel::check_box(QStringLiteral("Logarithmic scale"), inner);
    theme::styled(log_box_, [] {
        return panel::check_style() +
               QStringLiteral("\nQCheckBox { color:%1; }").arg(theme::color(QStringLiteral("panel.text")).value());
    });
    log_box_->setToolTip(QStringLiteral(
        "Symmetric log: the difference curve is negative by construction, and a plain log scale would simply drop it."));
    log_box_->setChecked(plot_->log_scale());
    connect(log_box_, &QCheckBox::toggled, this, [this](bool on) {
        last_.log_scale = on;
        if (plot_)
            plot_->set_log_scale(on);
    });
    shown->addRow(log_box_);

    QFormLayout* mono = group(groups, QStringLiteral("Single crystal"), inner);
    view_ = panel::combo({{QStringLiteral("Structure factors"), QStringLiteral("stl")},
                          {QStringLiteral("Observed vs calculated"), QStringLiteral("scatter")}},
                         inner);
    // The index follows the order of the two entries above, so reordering them means changing it
    // too. Every view name other than "scatter" shows the first entry.
    view_->setCurrentIndex(plot_->mono_view() == QLatin1String("scatter") ? 1 : 0);
    view_->setToolTip(QStringLiteral("Single crystal only. The scatter view puts calculated against observed with the "
                                     "line they would sit on if the model were perfect."));
    // The choice is open only when the plot shows single-crystal data that has been loaded.
    view_->setEnabled(plot_->kind() == QStringLiteral("mono") && plot_->data().has_value());
    // The handler ignores the index and reads the name stored with the entry, which is what the
    // plot and the saved settings use.
    connect(view_, &QComboBox::currentIndexChanged, this, [this](int) {
        const QString name = view_->currentData().toString();
        last_.mono_view = name;
        if (plot_)
            plot_->set_mono_view(name);
    });
    mono->addRow(row_label(QStringLiteral("View"), inner), view_);
    add_option(mono, QStringLiteral("amplitude"));

    QFormLayout* excluded = group(groups, QStringLiteral("Excluded regions"), inner);
    add_option(excluded, QStringLiteral("excluded"));
    add_option(excluded, QStringLiteral("clip_excluded"));

    QFormLayout* layout = group(groups, QStringLiteral("Layout"), inner);
    for (const ValueRow& row : LAYOUT_ROWS)
        add_value(layout, row);
    QFormLayout* lines = group(groups, QStringLiteral("Lines and text"), inner);
    for (const ValueRow& row : LINE_ROWS)
        add_value(lines, row);
    // Takes up the spare height, so the cards stay together at the top of a tall window.
    groups->addStretch(1);

    auto* note = new QLabel(QStringLiteral("Colours are not settings: they come from the editor's own theme, so the "
                                           "pattern follows light and dark with the rest of the window."),
                            this);
    note->setWordWrap(true);
    theme::styled(note, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.text_dim")).value()); });
    // The note and the buttons go into the outer layout, below the scroll area, and so stay
    // visible while the groups scroll.
    outer->addWidget(note);

    auto* buttons = new QDialogButtonBox(this);
    // The reset role does not emit accepted, so this button leaves the window open; Close has the
    // accept role and ends it.
    reset_ = buttons->addButton(QStringLiteral("Reset to defaults"), QDialogButtonBox::ResetRole);
    buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    panel::style_button_box(buttons);
    connect(reset_, &QPushButton::clicked, this, &PrfSettingsDialog::reset_values);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    outer->addWidget(buttons);

    // Close, Escape and the window's own close all finish the dialog.
    connect(this, &QDialog::finished, this, &PrfSettingsDialog::store);
    // A window of its own: without the view palette its scroll bar stays light in the dark theme.
    theme::apply_view_palette(this);
}

void PrfSettingsDialog::reset_values()
{
    // Only the appearance returns to its defaults. The check boxes, the logarithmic scale and the
    // single-crystal view keep their state.
    const pp::Appearance defaults;
    last_.appearance = defaults;
    for (auto it = values_.cbegin(); it != values_.cend(); ++it) {
        // With signals on, each of the seven boxes could write its value and redraw the plot in
        // turn. Blocked, they change silently and a single redraw follows below.
        const QSignalBlocker block(it.value());
        // value_of needs an appearance it may write to, and the defaults are constant, so it gets
        // a copy.
        pp::Appearance copy = defaults;
        it.value()->setValue(value_of(copy, it.key()));
    }
    if (plot_) {
        // The plot receives the defaults directly and not by way of the boxes, so no rounding to a
        // box's decimals comes in.
        plot_->appearance() = defaults;
        plot_->redraw();
    }
}

void PrfSettingsDialog::store()
{
    // The plot comes first because its settings can also change outside this window while it is
    // open. The copy knows only the state at opening and the changes made here.
    pp::save_settings(plot_ ? plot_->settings() : last_);
}

} // namespace edit_orvel::ui
