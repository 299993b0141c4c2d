#pragma once

#include <QString>

#include <stdexcept>
#include <string>
#include <vector>

namespace veskar {

// Base of every failure this program raises itself. It remembers where it was raised so that the
// start-up guard can log a trace.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& message);
    explicit Failure(const std::string& utf8_message);

    QString message() const { return QString::fromUtf8(what()); }
    // Where the failure was raised, as text (worked out only when asked for).
    QString trace() const;

private:
    std::vector<void*> frames_;
};

// A refusal of a service or repository: its message is user-readable Chinese, shown unchanged.
class Refusal : public Failure {
public:
    using Failure::Failure;
};

// The message of any exception, as a user would see it.
QString failure_message(const std::exception& error);
// The trace recorded when a Failure was raised, or an empty text for other exceptions.
QString failure_trace(const std::exception& error);

}  // namespace veskar
