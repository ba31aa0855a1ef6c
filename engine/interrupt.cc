/*
 * Keeps one poll pointer per thread; each scope saves the pointer it replaces, so nested scopes
 * must end in reverse order.
 */
#include "engine/interrupt.h"

namespace kelvane {
namespace {

thread_local TInterruptPoll* t_poll = nullptr;

}  // namespace

TInterruptScope::TInterruptScope(TInterruptPoll& poll) : previous_(t_poll) { t_poll = &poll; }

TInterruptScope::~TInterruptScope() { t_poll = previous_; }

void PollInterrupt() {
  if (t_poll != nullptr) t_poll->Poll();
}

bool HasInterruptPoll() { return t_poll != nullptr; }

}  // namespace kelvane
