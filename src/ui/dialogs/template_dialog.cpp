// The template picker: facet boxes with live counts, a search field and the matching entries.
#include "ui/dialogs/template_dialog.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QVBoxLayout>

namespace edit_orvel::ui {

using core::templates::TemplateEntry;

// Narrows a catalogue of templates by ticked facets and a search text and lets the user pick one
// entry. A changed tick or search text runs refresh, which recomputes the matches in shown_,
// rebuilds the list from them and renews the number beside each facet. List row n stands for
// shown_[n], which is how selected_template gets from the current row back to an entry, so the two
// must be changed together. After the window is accepted, the caller can ask selected_template for
// the choice.
QString template_item_text(const TemplateEntry& entry)
{
    QStringList parts;
    // Empty parts are left out so that no separator stands alone: with no summary, name "a" and
    // collection "b" give "a · b".
    for (const QString& part : {entry.summary, entry.name, entry.collection})
        if (!part.isEmpty())
            parts << part;
    // An entry without a title is headed by its name, which then appears on both lines.
    const QString title = entry.title.isEmpty() ? entry.name : entry.title;
    return title + QStringLiteral("\n      ") + parts.join(QStringLiteral(" \u00B7 "));
}

// An empty list and no list differ: an empty one shows an empty catalogue, while only nullopt
// loads the index. The widgets and connections come first, then the first refresh, then the
// measuring of widths, which needs the filled list.
TemplateDialog::TemplateDialog(std::optional<QList<TemplateEntry>> entries, QWidget* parent)
    : ThemedDialog(parent), entries_(entries ? *entries : core::templates::load_index())
{
    setWindowTitle(QStringLiteral("New .qcf from a template"));
    auto* layout = new QVBoxLayout(this);

    search = new QLineEdit(this);
    search->setPlaceholderText(QStringLiteral("Search by compound, description or facet - e.g. CeO2, magnetic"));
    layout->addWidget(search);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* scroll = new QScrollArea(splitter);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(260);
    auto* facets = new QWidget(scroll);
    auto* facets_layout = new QVBoxLayout(facets);
    for (const core::templates::FacetGroup& group : core::templates::FACET_GROUPS()) {
        auto* box = new QGroupBox(group.name, facets);
        auto* box_layout = new QVBoxLayout(box);
        for (const QString& label : group.labels) {
            QCheckBox* check = panel::check_box(label, box);
            // The bare label is the key, because refresh rewrites the box's text with a count and
            // the text can no longer identify it. Labels must differ across groups, or a later box
            // would replace an earlier one in the map.
            facet_boxes.insert(label, check);
            box_layout->addWidget(check);
            connect(check, &QCheckBox::toggled, this, [this] { refresh(); });
        }
        facets_layout->addWidget(box);
    }
    facets_layout->addStretch(1);
    scroll->setWidget(facets);

    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    count_label = new QLabel(right);
    list = new QListWidget(right);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    detail = new QLabel(right);
    detail->setWordWrap(true);
    theme::styled(detail, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("text.muted")).value()); });
    right_layout->addWidget(count_label);
    right_layout->addWidget(list, 1);
    right_layout->addWidget(detail);
    splitter->addWidget(scroll);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The standard OK button keeps its accepting role under the new text, so the accepted
    // connection below still serves it.
    use_button = buttons->button(QDialogButtonBox::Ok);
    use_button->setText(QStringLiteral("Use as template"));
    panel::style_button_box(buttons);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(list, &QListWidget::currentRowChanged, this, [this] { _current_changed(); });
    connect(search, &QLineEdit::textChanged, this, [this] { refresh(); });
    search->installEventFilter(this);

    // Must come before the measuring below: an empty list has no column width to give, and the
    // counts added here make the facet boxes wider.
    refresh();
    theme::apply_view_palette(this);
    // The facet column shows its longest box whole, and the window opens wide enough for
    // the longest entry beside it, so that neither needs a sideways scroll bar.
    // The boxes take their final size once dressed, when they are shown: the column follows.
    facets->installEventFilter(this);
    _fit_facets();
    const int bar = scroll->verticalScrollBar()->sizeHint().width();
    const int entries_width = list->sizeHintForColumn(0) + bar + 2 * list->frameWidth();
    const int margins = layout->contentsMargins().left() + layout->contentsMargins().right() + splitter->handleWidth();
    // Room for the boxes' dress on top of what they ask for undressed.
    const int dress = 40;
    // With a column of 300, dress 40, entries 500 and margins 30 the sum is 870, so 920 wins;
    // entries of 700 give 1070 and the window opens at that.
    resize(std::max(920, scroll->minimumWidth() + dress + entries_width + margins), 560);
}

// The scroll bar's width is counted even while no bar shows, so its appearance does not squeeze
// the boxes. With a bar of 16 and a frame of 1, boxes needing 280 give 298, while 240 gives 258
// and is raised to 260. It takes the first QScrollArea found, so the dialog should hold no other.
void TemplateDialog::_fit_facets()
{
    auto* scroll = findChild<QScrollArea*>();
    if (!scroll || !scroll->widget())
        return;
    const int bar = scroll->verticalScrollBar()->sizeHint().width();
    scroll->setMinimumWidth(std::max(260, scroll->widget()->minimumSizeHint().width() + bar + 2 * scroll->frameWidth()));
}

// Serves two watched widgets. A layout request from the facet column, as when a count changes a
// box's text, refits the column and is then passed on, since the layout itself still needs it. Key
// presses count only from the search field.
bool TemplateDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()) {
        if (auto* scroll = findChild<QScrollArea*>(); scroll && watched == scroll->widget())
            _fit_facets();
    }
    if (watched == search && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // sendEvent delivers at once and leaves the event with its owner. Returning true
            // afterwards keeps the field from handling the same key as well.
            QCoreApplication::sendEvent(list, event);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QStringList TemplateDialog::selected_facets() const
{
    QStringList out;
    // Walks the groups instead of facet_boxes, because a QMap iterates in key order and would give
    // the labels alphabetically.
    for (const core::templates::FacetGroup& group : core::templates::FACET_GROUPS())
        for (const QString& label : group.labels)
            if (const QCheckBox* box = facet_boxes.value(label); box && box->isChecked())
                out << label;
    return out;
}

std::optional<TemplateEntry> TemplateDialog::selected_template() const
{
    // The row is -1 when the list has no current item, as after a search without matches.
    const int row = list->currentRow();
    if (row < 0 || row >= shown_.size())
        return std::nullopt;
    return shown_[row];
}

void TemplateDialog::refresh()
{
    const QStringList ticked = selected_facets();
    shown_ = core::templates::matching(entries_, ticked, search->text());

    list->setUpdatesEnabled(false);
    {
        // Without the blocker, clearing and refilling would fire currentRowChanged while the list
        // and shown_ disagree. It ends with this block, so later moves by the user are reported
        // again.
        const QSignalBlocker quiet(list);
        list->clear();
        for (const TemplateEntry& entry : shown_) {
            auto* item = new QListWidgetItem(template_item_text(entry));
            item->setToolTip(entry.file + QLatin1Char('\n') + entry.facets.join(QStringLiteral(", ")));
            list->addItem(item);
        }
        // The first match becomes current, so Return can take it straight from the search field.
        // The entry selected before the refill is not kept.
        if (!shown_.isEmpty())
            list->setCurrentRow(0);
    }
    list->setUpdatesEnabled(true);
    count_label->setText(QStringLiteral("%1 of %2 templates").arg(shown_.size()).arg(entries_.size()));

    // How many of the matches each facet would leave if it were ticked too: the matches
    // that carry it (a ticked facet leaves them all). The same as asking `matching` with
    // that facet added, in one pass over the matches instead of one pass per box.
    QHash<QString, int> counts;
    for (const TemplateEntry& entry : shown_) {
        // A set, so that an entry whose collection also stands among its facets is counted once
        // for that label, not twice.
        QSet<QString> carried(entry.facets.begin(), entry.facets.end());
        if (!entry.collection.isEmpty())
            carried.insert(entry.collection);
        for (const QString& facet : carried)
            ++counts[facet];
    }
    for (auto it = facet_boxes.cbegin(); it != facet_boxes.cend(); ++it) {
        QCheckBox* box = it.value();
        // With 5 matches of which 2 carry a facet, its box reads 2 when unticked and 5 when
        // ticked. A facet none of them carries is absent from counts and reads 0.
        const int count = box->isChecked() ? int(shown_.size()) : counts.value(it.key());
        box->setText(QStringLiteral("%1  (%2)").arg(it.key()).arg(count));
        // A ticked box stays usable even at 0, since unticking it may be the way back to some
        // matches.
        box->setEnabled(box->isChecked() || count > 0);
    }
    // Called by hand, because the refill above kept the list's own signal from arriving.
    _current_changed();
}

void TemplateDialog::_current_changed()
{
    const std::optional<TemplateEntry> entry = selected_template();
    use_button->setEnabled(entry.has_value());
    detail->setText(entry ? QStringLiteral("%1 \u2014 %2").arg(entry->file, entry->facets.join(QStringLiteral(", "))) : QString());
}

} // namespace edit_orvel::ui
