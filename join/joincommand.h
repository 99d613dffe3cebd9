#pragma once

namespace qw {

class MainWindow;

// "Start Joining": checks the list, shows the busy state, joins and says when it is done.
class JoinCommand {
public:
    explicit JoinCommand(MainWindow& window);
    void run();

private:
    MainWindow& m_window;
};

} // namespace qw
