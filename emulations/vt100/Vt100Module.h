#pragma once

// The module's running instances, by the handle export 1 gave out.

#include "Vt100Emulation.h"
#include "common/ModuleInstances.h"

namespace vt100 {

emulations::ModuleInstances<Vt100Emulation>& Instances();

} // namespace vt100
