/*
 * Wraps the process environment in std::string calls and gathers the machine's facts from Qt,
 * sysconf and the /proc files.
 */
#include "SystemFacts.h"

#include <QString>
#include <QSysInfo>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform {

std::string environmentValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool environmentSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

void setEnvironmentValue(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

MachineFacts readMachineFacts() {
    MachineFacts f;
    f.cpuArchitecture = QSysInfo::currentCpuArchitecture().toStdString();
    f.kernelType = QSysInfo::kernelType().toStdString();
    f.pagedMemory = ::sysconf(_SC_PAGESIZE) > 0;
    std::ifstream cpuinfo("/proc/cpuinfo");
    // Read to the end by iterator, since /proc files report a size of 0; an unopened file leaves
    // the text empty.
    f.processorText.assign(std::istreambuf_iterator<char>(cpuinfo), {});
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    unsigned long value = 0;
    // Splits lines such as "MemAvailable: 8123456 kB" into name, number and unit, here giving
    // 8123456; without that line the result stays 0.
    while (meminfo >> key >> value >> unit) {
        if (key == "MemAvailable:") {
            f.availableMemoryKb = value;
            break;
        }
    }
    return f;
}

} // namespace platform
