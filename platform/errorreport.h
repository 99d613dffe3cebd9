#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

namespace qw {

class Messages;

inline constexpr auto kErrorTitle = QT_TRANSLATE_NOOP("ErrorReport", "Application Error");
inline constexpr auto kSupportAddress = "support@quiltwell.org";
// Every report names its handler after this project prefix, e.g. "...Form1.PushButton6_Click".
inline constexpr auto kLocationPrefix = "Tessellon11/7/2013.";

// A statement that fails throws this with a description the user can act on (naming the file
// concerned where there is one).
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& description);
    QString description() const { return QString::fromUtf8(what()); }
};

// "Application Error" in the user's language.
QString errorTitle();

// The text of the common error report.
QString errorReportText(const QString& description, const QString& location, int line);

// Runs a handler's numbered statements. A statement that fails is reported in the "Application
// Error" box (or, for a silent handler, skipped without a word) and the handler goes on with its
// next statement, so closing steps such as restoring the pointer always run.
class ErrorTrap {
public:
    // location: "Form1.PushButton6_Click" and the like; the project prefix is added.
    ErrorTrap(Messages& messages, const QString& location);
    // A trap that skips failing statements silently.
    static ErrorTrap silent();

    // Runs one statement; true when it succeeded.
    bool run(int line, const std::function<void()>& statement);
    // Reports a failure found without an exception.
    void report(int line, const QString& description);

    int failures() const { return m_failures; }
    QString location() const { return m_location; }

private:
    ErrorTrap() = default;
    Messages* m_messages = nullptr;
    QString m_location;
    int m_failures = 0;
};

} // namespace qw
