#pragma once

#include <QObject>

namespace qw {

class MainWindow;

// The window's looks: the optional skin, the hand cursor, and the rule that shows the hand over
// the push buttons and the default pointer over the window's background, "Frame1" and "Frame2"
// (never replacing the hourglass). Other areas leave the pointer as it was.
class Appearance : public QObject {
    Q_OBJECT
public:
    explicit Appearance(MainWindow& window);

    // With "x/o.cjs" beside the program, the window, its frames and option buttons take the
    // palette's button colour and the file is applied to the window as a Qt style sheet.
    void applySkin();
    // "HAND-M.CUR" beside the program becomes the window's custom pointer.
    void loadHandCursor();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindow& m_window;
};

} // namespace qw
