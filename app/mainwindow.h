#pragma once

#include "platform/pointer.h"

#include <QCursor>
#include <QDeadlineTimer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <span>

class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;

namespace qw {

struct Platform;
class ImageAdder;
class ImageListModel;
class ImageListView;
class JoinController;
class Reorderer;
class Appearance;
class ControlSettings;
class ListCommands;

// Where a control of the main window sits, in twips of its parent (the window or its frame), and
// its caption: the one description of the window's layout.
struct ControlPlace {
    const char* name;
    const char* caption;
    struct {
        int left, top, width, height;
    } twips;
};
std::span<const ControlPlace> controlPlaces();

// The main window's controls, named as the user-facing design names them.
struct MainControls {
    QPushButton* pushButton1 = nullptr; // "Add Image File(s)"
    QPushButton* pushButton2 = nullptr; // "Start Joining"
    QPushButton* pushButton3 = nullptr; // "Move Up"
    QPushButton* pushButton4 = nullptr; // "Add All Image File(s) In Folder"
    QPushButton* pushButton5 = nullptr; // "Move Down"
    QPushButton* pushButton6 = nullptr; // "Clear List"
    QPushButton* pushButton7 = nullptr; // "Load Sample/Example Files"
    QPushButton* pushButton8 = nullptr; // "Help"
    QPushButton* pushButton9 = nullptr; // "..."
    ImageListView* listView1 = nullptr;
    QGroupBox* frame1 = nullptr;     // "Join Images As.."
    QGroupBox* frame2 = nullptr;     // "Picture Formation"
    QGroupBox* frame3 = nullptr;     // "Save Results To This Folder"
    QRadioButton* option1 = nullptr; // horizontal
    QRadioButton* option2 = nullptr; // vertical
    QRadioButton* option6 = nullptr; // full-sized
    QRadioButton* option7 = nullptr; // reduced-size
    QSlider* slider2 = nullptr;
    QLineEdit* text1 = nullptr;
    QProgressBar* progressBar1 = nullptr;
};

// The one main window ("Form1"): its controls, its start-up sequence and the routing of every
// user action to the command that handles it.
class MainWindow : public QWidget, public WindowPointer {
    Q_OBJECT
public:
    explicit MainWindow(Platform& platform, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The load sequence; call once before show().
    void startUp();
    // Files and folders handed to the program (its command line, "Open With"), added as a drop
    // of them would add them.
    void openPaths(const QStringList& paths);
    // After the window has closed: true once every job has ended (and removed what it had begun)
    // before the deadline. A decode that does not look at its cancel can outlast it.
    bool waitForJobs(QDeadlineTimer deadline);

    const MainControls& controls() const { return m_c; }
    ImageListModel& imageList() { return *m_list; }
    Platform& platform() { return m_platform; }

    int mousePointer() const override { return m_mousePointer; }
    void setMousePointer(int value) override;
    // The custom pointer (99); without one, 99 shows the default pointer.
    void setMouseIcon(const QCursor& cursor);
    bool hasMouseIcon() const { return m_hasMouseIcon; }

    // The handlers, one per user action.
    void pushButton1Click();
    void pushButton2Click();
    void pushButton3Click();
    void pushButton4Click();
    void pushButton5Click();
    void pushButton6Click();
    void pushButton7Click();
    void pushButton8Click();
    void pushButton9Click();
    void listView1Remove();
    // The list's context menu; a right-click's press ends with the menu, not on the list.
    void listView1ContextMenu(const QPoint& at, bool byMouse);
    ListCommands& listCommands() { return *m_listCommands; }

    // Long work in the background: a join from "Start Joining" to its last box, folder walks.
    bool isJoining() const;
    bool isWalking() const;
    const JoinController& joinController() const { return *m_join; }
    const ImageAdder& adder() const { return *m_adder; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void setTabOrder();
    void nameForScreenReaders();
    void connectHandlers();
    void centerOnScreen();

    Platform& m_platform;
    MainControls m_c;
    ImageListModel* m_list = nullptr;
    int m_mousePointer = PointerDefault;
    QCursor m_mouseIcon;
    bool m_hasMouseIcon = false;
    std::unique_ptr<ImageAdder> m_adder;
    std::unique_ptr<Reorderer> m_reorderer;
    std::unique_ptr<JoinController> m_join;
    std::unique_ptr<Appearance> m_appearance;
    std::unique_ptr<ControlSettings> m_settings;
    ListCommands* m_listCommands = nullptr;
};

} // namespace qw
