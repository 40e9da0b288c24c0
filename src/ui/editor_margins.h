// The strips around a control-file editor's text: the line-number gutter and the focus banner.
#pragma once

#include <QWidget>

namespace edit_orvel::ui {

class QcfEditor;

// The margin down the left of an editor: line numbers and fold triangles. It holds only its
// editor, which paints it.
class Gutter : public QWidget {
    Q_OBJECT
public:
    static constexpr int FOLD_COLUMN_WIDTH = 16;
    static constexpr int PADDING = 8;

    explicit Gutter(QcfEditor* editor);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QcfEditor* editor_; // not owned: the parent
};

// The strip across the top of an editor in focus mode, saying what is shown.
class FocusBanner : public QWidget {
    Q_OBJECT
public:
    explicit FocusBanner(QcfEditor* editor);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QcfEditor* editor_; // not owned: the parent
};

} // namespace edit_orvel::ui
