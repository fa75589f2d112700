#pragma once

// The module's running instances, by the handle export 1 gave out.

#include "Vt100Emulation.h"

#include <map>
#include <memory>

namespace vt100 {

std::map<EmulationInstance, std::unique_ptr<Vt100Emulation>>& Instances();

} // namespace vt100
