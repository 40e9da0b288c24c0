// The note of an empty document view.
#include "ui/widgets/empty_view_hint.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QKeySequence>
#include <QLabel>
#include <QVBoxLayout>

namespace edit_orvel::ui {

// Composes the whole note once at construction, a title over a hint naming the platform's
// shortcuts; the getters read the labels back, so no second copy of the wording is kept.
EmptyViewHint::EmptyViewHint(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAcceptDrops(false);
    setFocusPolicy(Qt::NoFocus);

    title_ = new QLabel(QStringLiteral("No file open"), this);
    // Empty where the platform binds no key to the action; the hint below then drops the brackets
    // too.
    const QString open = QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText);
    const QString create = QKeySequence(QKeySequence::New).toString(QKeySequence::NativeText);
    // With Ctrl+O bound, %1 becomes " (Ctrl+O)", its leading space included, so an empty one
    // leaves no gap.
    text_ = new QLabel(QStringLiteral("Open a control file with File > Open...%1 or the Open button,\n"
                                      "or drop .qcf files here.\n"
                                      "File > New%2 starts an empty one.")
                           .arg(open.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(open),
                                create.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(create)),
                       this);
    for (QLabel* label : {title_, text_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Colour and size are read inside the function, at each call, not captured here.
    theme::styled(title_, [] {
        return QStringLiteral("QLabel { color:%1; background:transparent; font-size:%2px; font-weight:600; }")
            .arg(theme::color(QStringLiteral("panel.text")).value())
            .arg(panel::scaled(15));
    });
    theme::styled(text_, [] {
        return QStringLiteral("QLabel { color:%1; background:transparent; font-size:%2px; }")
            .arg(theme::color(QStringLiteral("panel.text_dim")).value())
            .arg(panel::scaled(12));
    });

    auto* layout = new QVBoxLayout(this);
    // Equal stretches above and below share the spare height, which keeps the labels centred
    // vertically.
    layout->addStretch(1);
    layout->addWidget(title_);
    layout->addSpacing(6);
    layout->addWidget(text_);
    layout->addStretch(1);
}

QString EmptyViewHint::title() const
{
    return title_->text();
}

// Includes the shortcuts, so the result differs between platforms.
QString EmptyViewHint::text() const
{
    return text_->text();
}

} // namespace edit_orvel::ui
