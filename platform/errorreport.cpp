/*
 * Builds the translated "Application Error" report and runs a handler's statements through
 * ErrorTrap, which catches a failing statement's exception, counts it and shows the report unless
 * the trap is silent. Failure, std::bad_alloc and other std::exception types are caught, in that
 * order; anything else, such as Interrupted, passes through to the caller.
 */
#include "platform/errorreport.h"

#include "platform/messages.h"

#include <QCoreApplication>
#include <exception>
#include <new>

namespace qw {

Failure::Failure(const QString& description)
    : std::runtime_error(description.toStdString()) {
}

QString errorTitle() {
    return QCoreApplication::translate("ErrorReport", kErrorTitle);
}

QString errorReportText(const QString& description, const QString& location, int line) {
    // One pattern, so that a language may order the pieces its own way; filled in one pass, so a
    // description holding "%2" stays as it is.
    return QCoreApplication::translate(
               "ErrorReport",
               "%1\nin %2 at line %3\n\nPlease email screenshot of this message to %4")
        .arg(description, location, QString::number(line), QString::fromLatin1(kSupportAddress));
}

ErrorTrap::ErrorTrap(Messages& messages, const QString& location)
    : m_messages(&messages)
    , m_location(QString::fromLatin1(kLocationPrefix) + location) {
}

ErrorTrap ErrorTrap::silent() {
    return ErrorTrap();
}

bool ErrorTrap::run(int line, const std::function<void()>& statement) {
    try {
        statement();
        return true;
    } catch (const Failure& failure) {
        report(line, failure.description());
    } catch (const std::bad_alloc&) {
        report(line, QCoreApplication::translate("ErrorReport", "Out of memory."));
    } catch (const std::exception& error) {
        report(line, QString::fromUtf8(error.what()));
    }
    return false;
}

void ErrorTrap::report(int line, const QString& description) {
    // Counted even when the trap is silent and has no Messages, so callers can still tell that
    // statements failed.
    ++m_failures;
    if (m_messages)
        m_messages->show(errorTitle(), errorReportText(description, m_location, line),
                         MessageIcon::Warning);
}

} // namespace qw
