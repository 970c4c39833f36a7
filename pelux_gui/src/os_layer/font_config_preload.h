#pragma once

namespace os_layer {

// The system's font configuration, read ahead on a thread of its own. The toolkit reads
// it the first time it lists the installed fonts (Typography::global), all on the GUI
// thread: that was the largest single step before the panel's first frame, and nothing
// else the start does needs it, so it can overlap the rest of the start.
//
// Starts the reading; a second call does nothing.
void startFontConfigPreload();
// Returns once a started reading is over; at once when none was started. Whoever lists
// fonts first waits here, so that the configuration is never read twice at once.
void waitForFontConfigPreload();

}  // namespace os_layer
