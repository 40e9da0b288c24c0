// A prompter for benchmarks: a question would block the run, none is expected, and any is
// answered "cancel".
#pragma once

#include "ui/prompter.h"

class SilentPrompter : public edit_orvel::ui::Prompter {
public:
    QMessageBox::StandardButton message(QWidget*, const edit_orvel::ui::MessageRequest&) override { return QMessageBox::Cancel; }
    QStringList files(QWidget*, const edit_orvel::ui::FileRequest&) override { return {}; }
    std::optional<QVariant> input(QWidget*, const edit_orvel::ui::InputRequest&) override { return std::nullopt; }
    int exec(QDialog&) override { return 0; }
};
