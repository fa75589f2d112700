#pragma once

// What the programs read from and set in the system they run on: the
// environment, and the facts the About box shows of the machine.

#include <cstdint>
#include <string>

namespace platform {

// The environment variable's value; "" when it is not set.
std::string environmentValue(const char* name);
// Whether it is set to something other than "".
bool environmentSet(const char* name);
// Sets it for this process and the programs it starts.
void setEnvironmentValue(const char* name, const std::string& value);

struct MachineFacts {
    std::string cpuArchitecture; // "x86_64"
    std::string kernelType;      // "linux"
    bool pagedMemory = false;    // the system pages its memory
    // The processor's description as the system gives it (on Linux the text
    // of /proc/cpuinfo); "" when it cannot be read.
    std::string processorText;
    std::uint64_t availableMemoryKb = 0; // 0 when unknown
};

MachineFacts readMachineFacts();

} // namespace platform
