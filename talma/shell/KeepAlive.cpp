/*
 * Maps a setting number to a mode; zero and negative numbers also give Nothing.
 */
#include "KeepAlive.h"

namespace talma {

KeepAliveMode KeepAliveModeOf(int setting) {
    switch (setting) {
    case 1:
        return KeepAliveMode::CrLf;
    case 2:
        return KeepAliveMode::FunctionKeyF9;
    default:
        return KeepAliveMode::Nothing;
    }
}

} // namespace talma
