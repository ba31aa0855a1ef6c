#include "cli/signals.h"

#include <signal.h>

#include "engine/result_writer.h"

namespace kelvane::cli {
namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};

// Only async-signal-safe calls from here on.
extern "C" void OnStopSignal(int sig) {
  RemoveTemporaryFiles();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  // Pending until the handler returns, then the default action ends the
  // process with this signal as its status.
  raise(sig);
}

}  // namespace

void RemoveTemporariesOnSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int sig : kSignals) sigaddset(&action.sa_mask, sig);
  for (const int sig : kSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace kelvane::cli
