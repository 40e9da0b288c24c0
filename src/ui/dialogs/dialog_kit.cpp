// Small pieces the dialogs share.
#include "ui/dialogs/dialog_kit.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>

namespace edit_orvel::ui::dialog_kit {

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
