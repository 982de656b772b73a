#pragma once
// The start-up steps that talk to the device, run on the exchange worker while the
// window thread shows their progress. No window is needed: without a progress view
// (a run without windows) they run the same way.
#include <string>

namespace tepora {

// Step 16: the device search. False when the program is to end (a quit came).
bool StartUpSearch();
// Steps 22 to 24: identify the device, log "Device found: " with the identity, show
// the caption, and read the configuration when the name matches the tag. False when
// the program is to end; a quit during the identification logs no identity.
bool StartUpIdentify();

} // namespace tepora
