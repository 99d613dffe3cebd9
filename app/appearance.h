#pragma once

#include <QObject>

namespace qw {

class MainWindow;

// The window's looks: the optional skin, the hand cursor, and the rule that shows the hand over
// the push buttons and the default pointer elsewhere (never replacing the hourglass).
class Appearance : public QObject {
    Q_OBJECT
public:
    explicit Appearance(MainWindow& window);

    void applySkin();
    void loadHandCursor();

private:
    MainWindow& m_window;
};

} // namespace qw
