#include "platform/errorreport.h"

#include "platform/messages.h"

#include <exception>
#include <new>

namespace qw {

Failure::Failure(const QString& description)
    : std::runtime_error(description.toStdString()) {
}

QString errorReportText(const QString& description, const QString& location, int line) {
    return description + QLatin1Char('\n') + QStringLiteral("in ") + location +
           QStringLiteral(" at line ") + QString::number(line) + QStringLiteral("\n\n") +
           QStringLiteral("Please email screenshot of this message to ") +
           QString::fromLatin1(kSupportAddress);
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
        report(line, QStringLiteral("Out of memory."));
    } catch (const std::exception& error) {
        report(line, QString::fromUtf8(error.what()));
    }
    return false;
}

void ErrorTrap::report(int line, const QString& description) {
    ++m_failures;
    if (m_messages)
        m_messages->show(QString::fromLatin1(kErrorTitle),
                         errorReportText(description, m_location, line), MessageIcon::Warning);
}

} // namespace qw
