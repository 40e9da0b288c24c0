// What an empty document view shows: how to open a file, or drop one there.
#pragma once

#include <QWidget>

class QLabel;

namespace edit_orvel::ui {

// A quiet note in the middle of a view without documents. It takes no mouse or drag
// events, so files dropped on it land on the view beneath.
class EmptyViewHint : public QWidget {
    Q_OBJECT
public:
    explicit EmptyViewHint(QWidget* parent = nullptr);

    QString title() const;
    QString text() const;

private:
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
};

} // namespace edit_orvel::ui
