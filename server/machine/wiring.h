// The composition root: connects the subsystems that call each other across layers (a lower
// library declares a hook, this file points it at the higher library's implementation).
#pragma once

namespace corvane {

// Called once at start, before the listener opens.
void wireSubsystems();

}  // namespace corvane
