// Stopping the engine's work from outside, on the thread that does it: a
// Python interpreter stops a call so when Ctrl-C is pressed.
//
//   class TMyPoll : public TInterruptPoll {
//     void Poll() override { if (stop_asked) throw EStop(); }
//   };
//   TMyPoll poll;
//   TInterruptScope scope(poll);
//   stream.Segment(text, options);  // throws EStop soon after stop_asked
#ifndef KELVANE_ENGINE_INTERRUPT_H_
#define KELVANE_ENGINE_INTERRUPT_H_

namespace kelvane {

// What the engine asks, on the thread it runs on, between pieces of work
// (every read of a text, every block laid out) and whenever a signal
// interrupts a system call that waits (opening a FIFO, reading a pipe).
class TInterruptPoll {
 public:
  virtual ~TInterruptPoll() = default;
  // Returns for the work to go on (an interrupted call is made again), or
  // throws to stop it: the engine lets the exception through, leaving what
  // a failure leaves (no result file is put in place). Must be cheap when
  // nothing is asked.
  virtual void Poll() = 0;
};

// Makes `poll` this thread's poll for the scope's life; the one before it
// comes back after. Threads of a pool have none: the thread that waits for
// them polls.
class TInterruptScope {
 public:
  explicit TInterruptScope(TInterruptPoll& poll);
  ~TInterruptScope();

  TInterruptScope(const TInterruptScope&) = delete;
  TInterruptScope& operator=(const TInterruptScope&) = delete;

 private:
  TInterruptPoll* previous_;
};

// Calls this thread's poll, if it has one. For the engine's loops.
void PollInterrupt();

// Whether this thread has a poll: a wait that could block for ever then
// wakes now and then to call it.
bool HasInterruptPoll();

}  // namespace kelvane

#endif  // KELVANE_ENGINE_INTERRUPT_H_
