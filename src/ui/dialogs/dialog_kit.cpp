// Small pieces the phase dialogs share.
#include "ui/dialogs/dialog_kit.h"

#include "ui/theme.h"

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

QString not_a_number_message(const QString& text)
{
    return QStringLiteral("Every value must be a number - '%1' isn't.").arg(text);
}

} // namespace edit_orvel::ui::dialog_kit
