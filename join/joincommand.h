#pragma once

namespace qw {

class MainWindow;

// "Start Joining": checks the list, shows the busy state, joins a snapshot of the list and the
// options, and says "Done." once the joined picture is written.
class JoinCommand {
public:
    explicit JoinCommand(MainWindow& window);
    void run();

private:
    MainWindow& m_window;
};

} // namespace qw
