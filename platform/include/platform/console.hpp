#pragma once

namespace platform {

// Waits for one key press at the console, without echoing it. Returns at
// once when standard input is not a console, so a script never hangs here.
void wait_for_key();

}  // namespace platform
