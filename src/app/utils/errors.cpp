#include "app/utils/errors.h"

#include "app/platform/platform.h"

namespace veskar {

Failure::Failure(const QString& message)
    : std::runtime_error(message.toStdString()), frames_(platform::capture_stack_frames()) {}

Failure::Failure(const std::string& utf8_message)
    : std::runtime_error(utf8_message), frames_(platform::capture_stack_frames()) {}

QString Failure::trace() const { return platform::describe_stack_frames(frames_); }

QString failure_message(const std::exception& error) { return QString::fromUtf8(error.what()); }

QString failure_trace(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) return failure->trace();
    return {};
}

}  // namespace veskar
