// Every dialog family of the editor, each made as its command makes it: the windows tests
// that judge every dialog (colours, fitting a screen) open them from this one list.
#pragma once

#include <QDialog>
#include <QList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace edit_orvel::ui {
class PrfPlot;
}

namespace edit_orvel::ui::test_support {

struct DialogFamily {
    const char* name;
    std::function<QDialog*(QWidget* parent)> make;
};

// The families, over files written into `dir` as they are made; the pattern settings'
// plot is kept in `plot` while its dialog lives.
QList<DialogFamily> dialog_families(const QTemporaryDir& dir, std::unique_ptr<PrfPlot>& plot);

} // namespace edit_orvel::ui::test_support
