#pragma once

#include <QFont>
#include <QIcon>
#include <QPushButton>

namespace qw {

// Design positions are in twips; at 96 dots per inch 15 twips make one pixel. To the nearest
// pixel, also below zero (a check box can rise above a tiny splash picture), so the rounding
// divides downwards rather than towards zero. No whole number of twips lies half-way.
constexpr int twipsToPixels(int twips) {
    const int twice = twips * 2 + 15;
    return twice >= 0 ? twice / 30 : -((-twice + 29) / 30);
}

// The designs' lettering: Arial, bold, at the given size in points.
QFont designFont(qreal points);

// Nothing clipped: a check or option button grows to its caption (as far as its parent leaves
// room), and a push button's caption, translated ones being longer, shrinks its face until it
// fits.
void fitWidth(QAbstractButton& button);
void fitCaption(QPushButton& button);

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
