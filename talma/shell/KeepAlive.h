#pragma once

#include <cstdint>

namespace talma {

inline constexpr unsigned kKeepAliveTimer = 1;
inline constexpr unsigned kKeepAliveIntervalMs = 30000;
inline constexpr std::uint32_t kKeepAliveIdleMs = 600000;

enum class KeepAliveMode { Nothing = 0, CrLf = 1, FunctionKeyF9 = 2 };

// The mode a KeepAlive setting stands for; unknown values send nothing.
KeepAliveMode KeepAliveModeOf(int setting);

// Whether a keep-alive tick at now is due: more than ten minutes since the
// last typed character. Ticks wrap, so this compares by difference.
inline bool KeepAliveDue(std::uint32_t lastActivity, std::uint32_t now) {
    return static_cast<std::uint32_t>(now - lastActivity) > kKeepAliveIdleMs;
}

} // namespace talma
