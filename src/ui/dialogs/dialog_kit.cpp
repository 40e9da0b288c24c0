// Small pieces the dialogs share.
#include "ui/dialogs/dialog_kit.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>

namespace edit_orvel::ui {

ThemedDialog::ThemedDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    dialog_kit::dress(this);
}

ThemedDialog::~ThemedDialog()
{
    // The dialog's own parts are gone by now, but the window is hidden only by the base's
    // destructor, and hiding it commits a cell still being edited: what the children would
    // say then must not reach handlers of a dialog that no longer exists.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

bool ThemedDialog::event(QEvent* event)
{
    // A widget under a stylesheet does not take its parent's palette: whatever it does not
    // set falls through to the host application's. So the palette is given to every child
    // explicitly, twice: at the dialog's polish, before the children are polished, for what
    // the constructor built after this base; and once it is shown, for the children that
    // the stylesheet engine polished earlier (those with a stylesheet of their own) and, on
    // a move to another parent, put back to the palette they were made with.
    const QEvent::Type type = event->type();
    const bool handled = QDialog::event(event);
    if (type == QEvent::Polish || (type == QEvent::Show && !shown_)) {
        if (type == QEvent::Show && !shown_ && isWindow())
            panel::fit_into_screen(this);
        shown_ = shown_ || type == QEvent::Show;
        theme::apply_view_palette(this);
    }
    return handled;
}

} // namespace edit_orvel::ui

namespace edit_orvel::ui::dialog_kit {

namespace {

// What ThemedDialog does in its own event handler, for a toolkit dialog (a message box, a
// file or input dialog): its parts are polished as it is first shown, after its dressing,
// and the stylesheet engine puts the palettes they were made with back on them then.
class PaletteKeeper : public QObject {
public:
    explicit PaletteKeeper(QDialog* dialog) : QObject(dialog), dialog_(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Every part is polished by the time the show is announced; nothing is drawn yet.
        if (watched == dialog_ && event->type() == QEvent::Show) {
            theme::apply_view_palette(dialog_);
            if (!sized_) {
                sized_ = true;
                // A file dialog opens at the size the toolkit gives it at the usual font: with
                // a larger font it opens as much larger, so that its columns and path stay
                // readable.
                const double scale = panel::font_scale();
                if (scale > 1.0 && qobject_cast<QFileDialog*>(dialog_))
                    dialog_->resize((QSizeF(dialog_->size()) * scale).toSize());
                // Within the screen, as the editor's own dialogs are.
                if (dialog_->isWindow())
                    panel::fit_into_screen(dialog_);
            }
        }
        return false;
    }

private:
    QDialog* dialog_;
    bool sized_ = false;
};

} // namespace

void dress(QDialog* dialog)
{
    if (!dialog)
        return;
    theme::styled(dialog, [] { return panel::window_style(); });
    theme::apply_view_palette(dialog);
    if (!qobject_cast<ThemedDialog*>(dialog) && !dialog->property("themePaletteKept").toBool()) {
        dialog->setProperty("themePaletteKept", true);
        new PaletteKeeper(dialog);
    }
    // The buttons the toolkit's own dialogs hold, in the kit's dress by their role.
    if (!qobject_cast<ThemedDialog*>(dialog))
        for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
            panel::style_button_box(box);
}

QString window_title(const QString& base, const QString& title)
{
    return title.isEmpty() ? base : base + QStringLiteral(" - ") + title;
}

QLabel* coloured_label(const QString& text, const QString& role, bool bold, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    theme::styled(label, [role, bold] {
        return QStringLiteral("color:%1;%2").arg(theme::color(role).value(), bold ? QStringLiteral(" font-weight:700;") : QString());
    });
    return label;
}

QLabel* coloured_label(const QString& text, const QString& role, QWidget* parent)
{
    return coloured_label(text, role, false, parent);
}

QDialogButtonBox* ok_cancel(QDialog* dialog)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    panel::style_button_box(box);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

QString not_a_number_message(const QString& text)
{
    return QStringLiteral("Every value must be a number - '%1' isn't.").arg(text);
}

} // namespace edit_orvel::ui::dialog_kit
