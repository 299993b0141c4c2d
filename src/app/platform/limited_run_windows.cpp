#include "app/platform/limited_run.h"

#ifdef Q_OS_WIN

#include <QProcess>

#include <windows.h>

namespace veskar::platform {

void confine_before_start(QProcess&, const RunLimits&) {}

// A job object holds the helper's memory; closing the job's last handle kills what is in it, so
// the helper cannot outlive the run either.
void confine_after_start(QProcess& process, const RunLimits& limits) {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    info.ProcessMemoryLimit = SIZE_T(limits.memory_bytes);
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
    const HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(process.processId()));
    if (child) {
        AssignProcessToJobObject(job, child);
        CloseHandle(child);
    }
    // Kept open while the helper runs: the job ends with the process object's destruction.
    QObject::connect(&process, &QProcess::destroyed, [job] { CloseHandle(job); });
}

}  // namespace veskar::platform

#endif
