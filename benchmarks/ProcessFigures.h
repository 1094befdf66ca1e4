#pragma once

#include <ctime>
#include <fstream>
#include <string>

/*  What a benchmark reads of its own process, on Linux: its memory as the
    kernel counts it, and the processor time of the calling thread, which
    other work on the machine disturbs less than the wall clock.
*/

/** A value from a process's status (/proc/<pid>/status), in kB; -1 if there is none. */
[[nodiscard]] inline long statusKilobytes (const std::string& key, const std::string& process = "self")
{
    std::ifstream status ("/proc/" + process + "/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind (key + ":", 0) == 0)
            return std::stol (line.substr (key.size() + 1));

    return -1;
}

/** Lets the kernel's record of the peak resident set start again from the
    present one (Linux 4.0 and later). */
[[nodiscard]] inline bool resetPeakResidentSet()
{
    std::ofstream clearRefs ("/proc/self/clear_refs");
    clearRefs << "5";
    return static_cast<bool> (clearRefs.flush());
}

/** The calling thread's processor time, seconds. */
[[nodiscard]] inline double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}
