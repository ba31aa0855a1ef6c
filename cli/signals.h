// What kelvane-seg does when it is told to stop.
#ifndef KELVANE_CLI_SIGNALS_H_
#define KELVANE_CLI_SIGNALS_H_

namespace kelvane::cli {

// On SIGHUP, SIGINT, SIGPIPE and SIGTERM, removes the temporary files of the
// results being written (see RemoveTemporaryFiles), then ends the process
// as the signal's default action does. A signal ignored at start stays
// ignored, as nohup asks.
void RemoveTemporariesOnSignals();

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_SIGNALS_H_
