#include "app/platform/limited_run.h"

#ifndef Q_OS_WIN

#include <QProcess>

#include <sys/resource.h>

namespace veskar::platform {

void confine_before_start(QProcess& process, const RunLimits& limits) {
    const rlim_t memory = rlim_t(limits.memory_bytes);
    // CPU seconds as a second fence behind the wall-clock limit (a helper stopped and resumed).
    const rlim_t cpu = rlim_t(limits.timeout_ms / 1000 + 1);
    // Runs in the child between fork and exec: only calls that are safe there.
    process.setChildProcessModifier([memory, cpu] {
        const rlimit address_space{memory, memory};
        setrlimit(RLIMIT_AS, &address_space);
        const rlimit processor{cpu, cpu + 1};
        setrlimit(RLIMIT_CPU, &processor);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
    });
}

void confine_after_start(QProcess&, const RunLimits&) {}

}  // namespace veskar::platform

#endif
