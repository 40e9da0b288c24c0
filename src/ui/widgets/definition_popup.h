// The scrollable window that shows a keyword definition too long for a tooltip.
#pragma once

#include <QFrame>

class QLabel;
class QTextBrowser;

namespace edit_orvel::ui {

// A frameless tool window beside the pointer with a keyword's definition; Esc, its close
// button or the next long definition replace or hide it.
class DefinitionPopup : public QFrame {
    Q_OBJECT
public:
    static constexpr int MIN_WIDTH = 320;
    static constexpr int MAX_WIDTH = 620;
    static constexpr int MAX_HEIGHT = 420;

    explicit DefinitionPopup(QWidget* parent = nullptr);

    // Shows the keyword and its definition near `global_point`, entirely on that screen.
    void show_definition(const QString& keyword, const QString& definition, const QPoint& global_point);

    QString title() const;
    QString body() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QTextBrowser* body_ = nullptr;
};

} // namespace edit_orvel::ui
