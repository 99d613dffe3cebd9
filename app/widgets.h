#pragma once

#include <QIcon>
#include <QPushButton>

namespace qw {

// Design positions are in twips; at 96 dots per inch 15 twips make one pixel.
constexpr int twipsToPixels(int twips) {
    return (twips * 2 + 15) / 30;
}

// A push button that shows its icon above its word-wrapped caption, as the tall narrow "Move Up"
// and "Move Down" buttons need.
class StackedButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A blue arrow, drawn rather than shipped so that it stays crisp at any scale.
QIcon arrowIcon(bool up);
// The program's own icon: a small quilt of four joined pictures.
QIcon appIcon();

} // namespace qw
