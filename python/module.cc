// kelvane._kelvane: the engine for Python. The module kelvane (kelvane/__init__.py)
// is the interface; this file turns Python values into the engine's and its
// failures into Python exceptions, and lets go of the GIL while the engine
// works.
#include <dlfcn.h>
#include <pthread.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/abbrev_list.h"
#include "engine/encoding.h"
#include "engine/file_error.h"
#include "engine/interrupt.h"
#include "engine/output_encoding.h"
#include "engine/pool.h"
#include "engine/read_file.h"
#include "engine/result_name.h"
#include "engine/result_records.h"
#include "engine/result_sinks.h"
#include "engine/result_stream.h"
#include "engine/result_writer.h"
#include "engine/run_report.h"
#include "engine/shipped_list.h"
#include "engine/text_options.h"
#include "kelvane_version.h"

namespace py = pybind11;

namespace kelvane::python {
namespace {

// A file that could not be read or written: an OSError whose str() is the
// engine's message, with errno, strerror and filename where known.
class EPyFileError : public std::runtime_error {
 public:
  EPyFileError(const std::string& message, std::string path, int error_number)
      : std::runtime_error(message), path(std::move(path)), error_number(error_number) {}
  std::string path;  // the file's path as the engine had it
  int error_number;
  bool path_as_bytes = false;  // filename is bytes, as the path was given
};

// A text the engine refuses or cuts short: a ValueError with its message.
class EPyTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The call was stopped by a Python signal handler that raised (Ctrl-C's
// KeyboardInterrupt): the Python error waits in t_interrupted.
class EPyInterrupted : public std::exception {};

PyObject* g_file_error = nullptr;
PyObject* g_text_error = nullptr;

// The error a signal handler raised during this thread's call, fetched while
// the GIL was held and put back by the exception translator.
struct TFetchedError {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
};
thread_local TFetchedError t_interrupted;

// Messages name files, whose names may be any bytes: they decode as the file
// system's names do.
py::object MessageOf(const std::string& message) {
  PyObject* text =
      PyUnicode_DecodeFSDefaultAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(text);
}

void RaiseFileError(const EPyFileError& e) {
  py::object error = py::reinterpret_borrow<py::object>(g_file_error)(MessageOf(e.what()));
  if (e.error_number != 0) {
    error.attr("errno") = e.error_number;
    error.attr("strerror") = std::strerror(e.error_number);
  }
  if (!e.path.empty()) {
    py::bytes path(e.path);
    error.attr("filename") =
        e.path_as_bytes ? py::object(path) : py::module_::import("os").attr("fsdecode")(path);
  }
  PyErr_SetObject(g_file_error, error.ptr());
}

// The engine's failures as the exceptions above, for the translator. A text
// in memory that the engine refuses is no file's failure.
enum class TFrom { kFiles, kMemory };
template <class Work>
auto Translated(TFrom from, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const EEncodingMismatch& e) {
    throw EPyTextError(e.what());
  } catch (const ENotGbk& e) {
    throw EPyTextError(e.what());
  } catch (const EFileError& e) {
    if (from == TFrom::kMemory) throw EPyTextError(e.what());
    throw EPyFileError(e.what(), e.path(), e.error_number());
  } catch (const TWriteError& e) {
    throw EPyFileError(e.what(), e.path(), e.error_number());
  }
}

// Ctrl-C while the engine works. Python's own SIGINT handler only marks
// the signal for the interpreter's loop, which does not run until the
// engine returns; while a call on the main thread runs, a handler of ours
// marks it too and then calls Python's. The engine polls between pieces of
// its work and when a signal interrupts a wait (a FIFO's open or read):
// Python's handlers then run, and one that raises stops the call.
std::atomic<bool> g_sigint{false};
struct sigaction g_python_sigint;  // the handler ours stands in front of
unsigned long g_main_thread = 0;   // the thread Python runs its handlers on
int g_calls_on_main = 0;           // calls under way on it, one inside another

extern "C" void OnSigint(int sig, siginfo_t* info, void* context) {
  g_sigint.store(true, std::memory_order_relaxed);
  if ((g_python_sigint.sa_flags & SA_SIGINFO) != 0) {
    g_python_sigint.sa_sigaction(sig, info, context);
  } else {
    g_python_sigint.sa_handler(sig);
  }
}

// One call into the engine: without the GIL, and on the main thread open to
// Ctrl-C when `interruptible` (a call that may last; a short one is not
// worth the two system calls, and Python looks at the signal after it).
class TCall : public TInterruptPoll {
 public:
  explicit TCall(bool interruptible)
      : on_main_(interruptible && PyThread_get_thread_ident() == g_main_thread) {
    if (on_main_ && g_calls_on_main++ == 0) {
      Install();
      // A Ctrl-C that came before ours was in place marked only Python's
      // flag: its handler runs now, before the work, rather than after it.
      if (PyErr_CheckSignals() != 0) {
        if (--g_calls_on_main == 0) Uninstall();
        throw py::error_already_set();
      }
    }
    scope_.emplace(*this);
    unlocked_.emplace();
  }
  ~TCall() override {
    unlocked_.reset();
    scope_.reset();
    if (on_main_ && --g_calls_on_main == 0) Uninstall();
  }

  void Poll() override {
    if (!on_main_ || !g_sigint.load(std::memory_order_relaxed)) return;
    g_sigint.store(false, std::memory_order_relaxed);
    py::gil_scoped_acquire held;
    if (PyErr_CheckSignals() == 0) return;  // handled; the work goes on
    PyErr_Fetch(&t_interrupted.type, &t_interrupted.value, &t_interrupted.traceback);
    throw EPyInterrupted();
  }

  TCall(const TCall&) = delete;
  TCall& operator=(const TCall&) = delete;

 private:
  static void Install() {
    struct sigaction current;
    if (::sigaction(SIGINT, nullptr, &current) != 0) return;
    // The default ends the process anyway; an ignored signal stays ignored.
    if ((current.sa_flags & SA_SIGINFO) == 0 &&
        (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) {
      return;
    }
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnSigint) return;
    g_python_sigint = current;
    g_sigint.store(false, std::memory_order_relaxed);
    struct sigaction ours = current;
    // No SA_RESTART: a wait that the signal interrupts returns to the poll.
    ours.sa_flags = (current.sa_flags | SA_SIGINFO) & ~SA_RESTART;
    ours.sa_sigaction = OnSigint;
    ::sigaction(SIGINT, &ours, nullptr);
  }
  static void Uninstall() {
    struct sigaction current;
    // A handler set meanwhile (by a Python handler, say) stays.
    if (::sigaction(SIGINT, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
        current.sa_sigaction == OnSigint) {
      ::sigaction(SIGINT, &g_python_sigint, nullptr);
    }
  }

  const bool on_main_;
  std::optional<TInterruptScope> scope_;
  std::optional<py::gil_scoped_release> unlocked_;
};

// Texts from this size on are worth stopping.
constexpr size_t kInterruptibleFrom = size_t{1} << 20;

// A text's bytes as the engine reads them, and how the sentences go back.
class TText {
 public:
  // str is read as UTF-8, whatever the segmenter's encoding; bytes-like
  // values as they are, in it. `value` must outlive the object and stays
  // unchanged meanwhile: str and bytes cannot change, other buffers are
  // copied.
  explicit TText(const py::handle& value) {
    if (PyUnicode_Check(value.ptr())) {
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
      if (data == nullptr) throw py::error_already_set();
      borrowed_ = {data, static_cast<size_t>(size)};
      is_str_ = true;
    } else if (PyBytes_Check(value.ptr())) {
      borrowed_ = {PyBytes_AS_STRING(value.ptr()),
                   static_cast<size_t>(PyBytes_GET_SIZE(value.ptr()))};
    } else if (PyObject_CheckBuffer(value.ptr())) {
      Py_buffer view;
      // PyBUF_SIMPLE: one contiguous run of bytes, or a BufferError.
      if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
      copy_.assign(static_cast<const char*>(view.buf), static_cast<size_t>(view.len));
      PyBuffer_Release(&view);
      copied_ = true;
    } else {
      throw py::type_error("a text is str or bytes, not " +
                           std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    }
  }

  std::string_view bytes() const { return copied_ ? std::string_view(copy_) : borrowed_; }
  bool is_str() const { return is_str_; }

 private:
  std::string_view borrowed_;
  std::string copy_;
  bool copied_ = false;
  bool is_str_ = false;
};

// The result lines of `result` (each ended by CR LF), as str or bytes.
// Built with the C API: for short sentences the list is most of a split's
// time.
py::list LinesOf(std::string_view result, bool as_str) {
  Py_ssize_t count = 0;
  for (size_t at = 0; (at = result.find("\r\n", at)) != std::string_view::npos; at += 2) ++count;
  if (!result.empty() && !result.ends_with("\r\n")) ++count;
  py::list lines(count);
  for (Py_ssize_t n = 0; n < count; ++n) {
    const size_t end = result.find("\r\n");
    const std::string_view line = result.substr(0, end);
    PyObject* item =
        as_str ? PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "strict")
               : PyBytes_FromStringAndSize(line.data(), static_cast<Py_ssize_t>(line.size()));
    if (item == nullptr) throw py::error_already_set();
    PyList_SET_ITEM(lines.ptr(), n, item);  // takes the reference
    result.remove_prefix(end == std::string_view::npos ? result.size() : end + 2);
  }
  return lines;
}

// The result lines, as str or bytes, made into a list as the engine hands
// them on: while this thread holds the GIL for them, the engine's other
// threads segment the next blocks.
class TLinesSink : public TResultSink {
 public:
  explicit TLinesSink(bool as_str) : as_str_(as_str) {
    py::gil_scoped_acquire held;
    list_ = PyList_New(0);
    if (list_ == nullptr) Failed();
  }
  ~TLinesSink() override {
    py::gil_scoped_acquire held;
    Py_XDECREF(list_);
  }

  void Write(std::string_view bytes) override {
    py::gil_scoped_acquire held;
    if (!pending_.empty()) {
      // The line an earlier piece began; its CR LF may be cut between them.
      if (pending_.ends_with('\r') && bytes.starts_with('\n')) {
        pending_.pop_back();
        bytes.remove_prefix(1);
      } else {
        const size_t end = bytes.find("\r\n");
        if (end == std::string_view::npos) {
          pending_.append(bytes);
          return;
        }
        pending_.append(bytes.substr(0, end));
        bytes.remove_prefix(end + 2);
      }
      Append(pending_);
      pending_.clear();
    }
    for (size_t end; (end = bytes.find("\r\n")) != std::string_view::npos;) {
      Append(bytes.substr(0, end));
      bytes.remove_prefix(end + 2);
    }
    pending_.assign(bytes);
  }

  // The list, with a last line that no line end closed.
  py::list Take() {
    if (!pending_.empty()) Append(pending_);
    pending_.clear();
    return py::reinterpret_steal<py::list>(std::exchange(list_, nullptr));
  }

 private:
  void Append(std::string_view line) {
    PyObject* item =
        as_str_ ? PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "strict")
                : PyBytes_FromStringAndSize(line.data(), static_cast<Py_ssize_t>(line.size()));
    if (item == nullptr) Failed();
    const int appended = PyList_Append(list_, item);
    Py_DECREF(item);
    if (appended != 0) Failed();
  }
  // Only memory fails here; the exception crosses the engine without the GIL.
  [[noreturn]] static void Failed() {
    PyErr_Clear();
    throw std::bad_alloc();
  }

  const bool as_str_;
  PyObject* list_ = nullptr;
  std::string pending_;  // the start of a line the next piece ends
};

// The next code point of the UTF-8 in `bytes` at `*at`, which it passes.
// Both texts here are UTF-8 made by Python or by the engine from it.
uint32_t NextCodePoint(std::string_view bytes, size_t* at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(*at);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length && *at + i < bytes.size(); ++i) {
    code = (code << 6) | (byte(*at + i) & 0x3F);
  }
  *at = std::min(bytes.size(), *at + length);
  return code;
}

// str.isspace() of one code point (the macro reads its argument twice).
bool IsSpace(uint32_t code) { return Py_UNICODE_ISSPACE(code); }

// Whether the character at `*at` is whitespace, passing it; ASCII, most of
// any English text, without decoding.
bool PassSpace(std::string_view bytes, size_t* at) {
  const auto c = static_cast<uint8_t>(bytes[*at]);
  if (c < 0x80) {
    ++*at;
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F);
  }
  return IsSpace(NextCodePoint(bytes, at));
}

// The engine's byte range of each sentence.
struct TByteSpans : TSourceObserver {
  void OnSource(const TSourceSpan& span) override { spans.emplace_back(span.begin, span.end); }
  std::vector<std::pair<uint64_t, uint64_t>> spans;
};

// The start of the code point before `at` in UTF-8 `bytes`, not before `from`.
size_t PreviousCodePoint(std::string_view bytes, size_t from, size_t at) {
  size_t p = at - 1;
  while (p > from && (static_cast<uint8_t>(bytes[p]) & 0xC0) == 0x80) --p;
  return p;
}

// The engine's byte ranges in `source`, a str's UTF-8, as (start, end) in
// code points, without the whitespace (str.isspace()) at either end that
// the engine takes for text (U+00A0, U+2028, U+3000 for its default
// rules). A sentence of such whitespace alone has an empty span, where
// the next character that is not whitespace is.
std::vector<std::pair<Py_ssize_t, Py_ssize_t>> CodePointSpans(
    std::string_view source, const std::vector<std::pair<uint64_t, uint64_t>>& byte_spans) {
  size_t at = 0;
  Py_ssize_t code_points = 0;
  const auto code_point_at = [&](size_t byte) {
    // Eight bytes at a time, less their continuation bytes (10xxxxxx).
    for (; at + 8 <= byte; at += 8) {
      uint64_t word;
      std::memcpy(&word, source.data() + at, 8);
      code_points += 8 - std::popcount(word & ~(word << 1) & 0x8080808080808080u);
    }
    for (; at < byte; ++at) code_points += (static_cast<uint8_t>(source[at]) & 0xC0) != 0x80;
    return code_points;
  };
  const auto pass_space = [&](size_t from, size_t to) {
    while (from < to) {
      size_t next = from;
      if (!PassSpace(source, &next)) break;
      from = next;
    }
    return from;
  };
  std::vector<std::pair<Py_ssize_t, Py_ssize_t>> spans;
  spans.reserve(byte_spans.size());
  for (const auto& [begin, end] : byte_spans) {
    size_t start = pass_space(begin, end);
    size_t stop = end;
    while (stop > start) {
      const size_t last = PreviousCodePoint(source, start, stop);
      size_t next = last;
      if (!PassSpace(source, &next)) break;
      stop = last;
    }
    if (start == stop) start = stop = pass_space(end, source.size());
    const Py_ssize_t first = code_point_at(start);
    spans.emplace_back(first, code_point_at(stop));
  }
  return spans;
}

// The threads for one text: a thread a block of a text large enough to be
// cut into blocks, as kelvane-seg gives a single file; one below that.
unsigned ThreadsFor(uint64_t size) {
  if (size < TResultStream::kBlocksPayFrom) return 1;
  return static_cast<unsigned>(std::min<uint64_t>(UsableCpus(), size / TResultStream::kBlockBytes));
}

unsigned ThreadsFor(const TInputFile& in) {
  return S_ISREG(in.info().st_mode) ? ThreadsFor(static_cast<uint64_t>(in.info().st_size)) : 1;
}

TOutputEncoding OutputEncodingOf(const std::string& name) {
  const std::optional<TOutputEncoding> parsed = ParseOutputEncoding(name);
  if (!parsed) throw py::value_error("unknown output encoding " + QuotedName(name));
  return *parsed;
}

TResultOptions Layout(bool line_numbers, bool paragraph_numbers, bool tags,
                      const std::string& newline) {
  const std::optional<TNewline> parsed = ParseNewline(newline);
  if (!parsed) throw py::value_error("unknown newline " + QuotedName(newline));
  return {.LineNo = line_numbers, .ParaNo = paragraph_numbers, .SenTag = tags, .newline = *parsed};
}

// A path's bytes, as open() takes it; a NUL inside is refused as open()
// refuses it (the system would end the name there).
std::string PathOf(const py::handle& path) {
  py::object fs = py::module_::import("os").attr("fsencode")(path);
  std::string bytes = py::bytes(fs);
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return bytes;
}

// The shipped list from this module's folder: python/kelvane/ in the build
// folder, or the package's folder under the install's prefix (the
// kelvane-seg package's list; python3-kelvane depends on it).
std::optional<std::string> ShippedList() {
  Dl_info module;
  const char* file = "";
  if (::dladdr(reinterpret_cast<void*>(&ShippedList), &module) != 0 && module.dli_fname) {
    file = module.dli_fname;
  }
  return ShippedListPath(file, {"../../", KELVANE_MODULE_TO_PREFIX});
}

class TSegmenter {
 public:
  TSegmenter(const py::object& abbrevs, const std::string& encoding, const std::string& rules,
             const std::string& paragraphs) {
    const std::optional<TEncoding> parsed = ParseEncoding(encoding);
    if (!parsed) throw py::value_error("unknown encoding " + QuotedName(encoding));
    encoding_ = *parsed;
    const std::optional<TRules> rule_set = ParseRules(rules);
    if (!rule_set) throw py::value_error("unknown rules " + QuotedName(rules));
    rules_ = *rule_set;
    const std::optional<TParagraphs> paragraph = ParseParagraphs(paragraphs);
    if (!paragraph) throw py::value_error("unknown paragraphs " + QuotedName(paragraphs));
    paragraphs_ = *paragraph;
    if (abbrevs.is_none()) {
      // As kelvane-seg without -a or ./abbrev.ini.
      if (const std::optional<std::string> shipped = ShippedList()) ReadListFile(*shipped, false);
      return;
    }
    const py::object path_like = py::module_::import("os").attr("PathLike");
    if (py::isinstance<py::str>(abbrevs) || py::isinstance<py::bytes>(abbrevs) ||
        py::isinstance(abbrevs, path_like)) {
      ReadListFile(PathOf(abbrevs), py::isinstance<py::bytes>(abbrevs));
      return;
    }
    std::string list;
    for (const py::handle entry : abbrevs) {
      const TText text(entry);
      if (text.bytes().find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw py::value_error("an abbreviation holds no line end or NUL: " +
                              std::string(py::repr(entry)));
      }
      list.append(text.bytes());  // str entries in UTF-8, bytes as a list file holds them
      list += '\n';
    }
    abbrevs_ = TAbbrevList::FromBytes(list);
  }

  py::list Split(const py::handle& value, const std::string& output_encoding) const {
    const TText text(value);
    TLinesSink lines(text.is_str());
    Segment(text, {}, OutputEncodingOf(output_encoding), false, lines);
    return lines.Take();
  }

  py::list Spans(const py::handle& value) const {
    const TText text(value);
    TByteSpans byte_spans;
    struct : TResultSink {
      void Write(std::string_view) override {}  // only the spans are wanted
    } sink;
    Segment(text, {}, TOutputEncoding::kSame, false, sink, &byte_spans);
    std::vector<std::pair<Py_ssize_t, Py_ssize_t>> spans;
    if (text.is_str()) {
      py::gil_scoped_release unlocked;
      spans = CodePointSpans(text.bytes(), byte_spans.spans);
    } else {
      spans.reserve(byte_spans.spans.size());
      for (const auto& [begin, end] : byte_spans.spans) {
        spans.emplace_back(static_cast<Py_ssize_t>(begin), static_cast<Py_ssize_t>(end));
      }
    }
    // Built with the C API, as the sentence lists are.
    py::list list(static_cast<Py_ssize_t>(spans.size()));
    for (size_t n = 0; n < spans.size(); ++n) {
      PyObject* pair = PyTuple_New(2);
      if (pair == nullptr) throw py::error_already_set();
      PyObject* start = PyLong_FromSsize_t(spans[n].first);
      PyObject* end = PyLong_FromSsize_t(spans[n].second);
      PyTuple_SET_ITEM(pair, 0, start);  // the tuple takes them; NULL only without memory
      PyTuple_SET_ITEM(pair, 1, end);
      if (start == nullptr || end == nullptr) {
        Py_DECREF(pair);
        throw py::error_already_set();
      }
      PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(n), pair);
    }
    return list;
  }

  py::bytes Result(const py::handle& value, bool line_numbers, bool paragraph_numbers, bool tags,
                   const std::string& output_encoding, const std::string& newline,
                   const std::string& format) const {
    const TText text(value);
    const TResultOptions layout = Layout(line_numbers, paragraph_numbers, tags, newline);
    const TOutputEncoding output = OutputEncodingOf(output_encoding);
    if (format == "default") return py::bytes(Segment(text, layout, output, true));
    const std::optional<TRecordFormat> records_format = ParseRecordFormat(format);
    if (!records_format) throw py::value_error("unknown format " + QuotedName(format));
    if (layout != TResultOptions{}) {
      throw py::value_error("format=" + format +
                            " takes no line_numbers, paragraph_numbers, tags or newline");
    }
    // As kelvane-seg --format writes standard input, the file named "-".
    TStringSink sink;
    TRecordSink records(*records_format, sink, output == TOutputEncoding::kUtf8);
    records.Header();
    records.BeginText("-");
    Segment(text, kRecordLayout, output, false, records, &records);
    return py::bytes(sink.text);
  }

  py::object SplitFile(const py::handle& path, const py::object& output, bool line_numbers,
                       bool paragraph_numbers, bool tags, const std::string& output_encoding,
                       const std::string& newline) const {
    const std::string source = PathOf(path);
    const bool beside = output.is_none();
    const std::string target = beside ? ResultNameFor(source) : PathOf(output);
    const TResultOptions layout = Layout(line_numbers, paragraph_numbers, tags, newline);
    const TOutputEncoding result_encoding = OutputEncodingOf(output_encoding);
    TTextInfo info;
    try {
      TCall call(true);
      info = Translated(TFrom::kFiles, [&] {
        TSourceSet sources;
        if (abbrev_file_) sources.Add(*abbrev_file_);
        sources.Add(source);
        TInputFile in(source);  // first: a source that cannot be read leaves no result
        if (beside && !S_ISREG(in.info().st_mode) && !S_ISFIFO(in.info().st_mode)) {
          // Its result would go beside it, among the system's devices.
          throw CannotOpenFile(source, kNotRegular);
        }
        TResultFileSink out(target, sources);
        TPool pool(ThreadsFor(in));
        TResultStream stream(abbrevs_, layout, out, nullptr, &pool);
        const TTextInfo read = stream.Segment(in, {.encoding = encoding_,
                                                   .rules = rules_,
                                                   .paragraphs = paragraphs_,
                                                   .keep_bom = beside,
                                                   .output = result_encoding});
        stream.Flush();
        out.Commit();
        return read;
      });
    } catch (EPyFileError& e) {
      // filename is bytes when the argument that named it was.
      const bool of_output = !beside && e.path == target;
      e.path_as_bytes = py::isinstance<py::bytes>(of_output ? py::handle(output) : path);
      throw;
    }
    if (info.nul) throw EPyTextError(EndsAtNulMessage(QuotedName(source), info.nul_at));
    // The result's path, str or bytes as the source's was given.
    py::bytes name(target);
    if (py::isinstance<py::bytes>(path)) return name;
    return py::module_::import("os").attr("fsdecode")(name);
  }

  TEncoding encoding() const { return encoding_; }
  TRules rules() const { return rules_; }
  TParagraphs paragraphs() const { return paragraphs_; }
  const TAbbrevList& abbrevs() const { return abbrevs_; }

 private:
  // Reads the list file `path`; a failure names it as bytes when `as_bytes`.
  void ReadListFile(std::string path, bool as_bytes) {
    abbrev_file_ = std::move(path);
    try {
      TCall call(true);  // a FIFO's writer may keep it waiting
      abbrevs_ = Translated(TFrom::kFiles, [&] { return TAbbrevList::ReadFile(*abbrev_file_); });
    } catch (EPyFileError& e) {
      e.path_as_bytes = as_bytes;
      throw;
    }
  }

  // The result bytes of one text in memory.
  std::string Segment(const TText& text, TResultOptions layout, TOutputEncoding output,
                      bool keep_bom) const {
    TStringSink sink;
    Segment(text, layout, output, keep_bom, sink);
    return std::move(sink.text);
  }

  // The same into `sink`; `sources`, when given, sees where each sentence
  // came from.
  void Segment(const TText& text, TResultOptions layout, TOutputEncoding output, bool keep_bom,
               TResultSink& sink, TSourceObserver* sources = nullptr) const {
    const TEncoding encoding = text.is_str() ? TEncoding::kUtf8 : encoding_;
    TTextInfo info;
    {
      TCall call(text.bytes().size() >= kInterruptibleFrom);
      info = Translated(TFrom::kMemory, [&] {
        TPool pool(ThreadsFor(text.bytes().size()));
        TResultStream stream(abbrevs_, layout, sink, nullptr, &pool);
        stream.set_source_observer(sources);
        const TTextInfo read = stream.SegmentBytes(text.bytes(), {.encoding = encoding,
                                                                  .rules = rules_,
                                                                  .paragraphs = paragraphs_,
                                                                  .keep_bom = keep_bom,
                                                                  .output = output});
        stream.Flush();
        return read;
      });
    }
    if (info.nul) throw EPyTextError(EndsAtNulMessage("\"text\"", info.nul_at));
  }

  TEncoding encoding_ = TEncoding::kGbk;
  TRules rules_ = TRules::kParts;
  TParagraphs paragraphs_ = TParagraphs::kLine;
  TAbbrevList abbrevs_;
  std::optional<std::string> abbrev_file_;  // never written over
};

// A line of bytes 0x01 to 0x20 only (or none): what ends a paragraph of
// lines up to a blank one. A NUL is no blank: it ends the text.
bool IsBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 0x20 && c != '\0'; });
}

// Lines one after another into one stream of sentences: what
// Segmenter.iter_split() walks. Holds one line's sentences at a time, or
// with paragraphs up to a blank line, one paragraph's lines.
class TLineStream {
 public:
  TLineStream(const TSegmenter& segmenter, const std::string& output_encoding)
      : segmenter_(segmenter),
        output_(OutputEncodingOf(output_encoding)),
        stream_(segmenter.abbrevs(), {}, sink_) {}

  py::list Feed(const py::handle& value) {
    const TText text(value);
    if (is_str_ && *is_str_ != text.is_str()) {
      throw py::type_error("the lines of one stream are all str or all bytes");
    }
    is_str_ = text.is_str();
    ++lines_;
    if (segmenter_.paragraphs() == TParagraphs::kLine) return Segment(text.bytes(), 0);
    // A paragraph runs over lines: its lines are scanned together when a
    // blank line, a NUL or the end of the lines closes it.
    const std::string_view line = text.bytes();
    if (IsBlankLine(line)) return Finish();
    const size_t line_start = paragraph_.size();
    paragraph_.append(line);
    if (line.find('\0') != std::string_view::npos) return Finish(line_start);
    // A last line may come without its end; the next one must not run on.
    if (!line.empty() && line.back() != '\n' && line.back() != '\r') paragraph_ += '\n';
    return py::list();
  }

  // The sentences of the lines held back, when there are any.
  py::list Finish(size_t last_line_start = 0) {
    if (paragraph_.empty()) return py::list();
    const std::string text = std::move(paragraph_);
    paragraph_.clear();
    return Segment(text, last_line_start);
  }

 private:
  // The sentences of `bytes`, the text's lines since the last call, whose
  // last line starts at `last_line_start` (where a NUL is counted from).
  py::list Segment(std::string_view bytes, size_t last_line_start) {
    const TEncoding encoding = *is_str_ ? TEncoding::kUtf8 : segmenter_.encoding();
    TTextInfo info;
    {
      TCall call(bytes.size() >= kInterruptibleFrom);
      info = Translated(TFrom::kMemory, [&] {
        // The lines are one text: only its first bytes may be a mark.
        const TTextInfo read = stream_.SegmentBytes(bytes, {.encoding = encoding,
                                                            .rules = segmenter_.rules(),
                                                            .paragraphs = segmenter_.paragraphs(),
                                                            .continues_text = segmented_,
                                                            .output = output_});
        stream_.Flush();
        return read;
      });
    }
    segmented_ = true;
    if (info.nul) {
      throw EPyTextError(
          EndsAtNulMessage("line " + std::to_string(lines_), info.nul_at - last_line_start));
    }
    py::list sentences = LinesOf(sink_.text, *is_str_);
    sink_.text.clear();
    return sentences;
  }

 private:
  const TSegmenter& segmenter_;
  TOutputEncoding output_;
  TStringSink sink_;
  TResultStream stream_;
  std::optional<bool> is_str_;
  uint64_t lines_ = 0;
  bool segmented_ = false;  // bytes of the text have been scanned
  std::string paragraph_;   // lines held back until their paragraph ends
};

// Documents segmented side by side, returned in their order:
// Segmenter.pipe(). The thread that asks for the next document reads the
// iterable ahead, up to a few documents a thread, and builds the lists;
// the threads run the engine only and never touch a Python object. A short
// document is segmented by the thread that asks for it: handing it to
// another thread would cost more than its sentences do.
class TPipe {
 public:
  TPipe(const TSegmenter& segmenter, py::object docs, const py::object& threads,
        const std::string& output_encoding)
      : segmenter_(segmenter), docs_(std::move(docs)), output_(OutputEncodingOf(output_encoding)) {
    unsigned count = UsableCpus();
    if (!threads.is_none()) {
      if (PyBool_Check(threads.ptr())) throw py::type_error("threads is an int or None");
      const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(threads.ptr()));
      if (!index) throw py::error_already_set();
      const long n = PyLong_AsLong(index.ptr());
      if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
      if (n < 1) throw py::value_error("threads is 1 or more, or None for one a core");
      count = static_cast<unsigned>(std::min<long>(n, 1024));
    }
    ahead_ = 2 * count + 2;
    if (count == 1) return;  // all on the asking thread
    // Ctrl-C goes to the thread that waits, not to these.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
      for (unsigned t = 0; t < count; ++t) workers_.emplace_back([this] { Work(); });
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      Stop();
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  ~TPipe() { Stop(); }

  py::list Next() {
    // A signal that came while this thread built the last list, or just
    // as a wait ended: list(pipe) runs no Python code that would see it.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    ReadAhead();
    if (jobs_.empty()) throw py::stop_iteration();
    TJob& job = *jobs_.front();
    if (job.here) {
      TCall call(job.text->bytes().size() >= kInterruptibleFrom);
      Run(job, here_);
    } else if (!Done(job)) {
      TCall call(true);
      std::unique_lock lock(mutex_);
      while (!job.done) {
        done_.wait_for(lock, std::chrono::milliseconds(50));
        lock.unlock();
        call.Poll();
        lock.lock();
      }
    }
    const std::unique_ptr<TJob> taken = std::move(jobs_.front());
    jobs_.pop_front();
    ReadAhead();  // the threads go on while this one builds the list
    if (taken->python_error) throw *taken->python_error;
    if (taken->error) {
      Translated(TFrom::kMemory, [&] { std::rethrow_exception(taken->error); });
    }
    if (taken->info.nul) {
      throw EPyTextError(
          EndsAtNulMessage("document " + std::to_string(taken->number), taken->info.nul_at));
    }
    return LinesOf(taken->result, taken->text->is_str());
  }

  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;

 private:
  // Texts shorter than this are segmented by the asking thread.
  static constexpr size_t kHandedOnFrom = size_t{16} << 10;

  struct TJob {
    uint64_t number = 0;        // from 1, for messages
    py::object doc;             // keeps the bytes that `text` views alive
    std::optional<TText> text;  // none for a Python failure
    std::optional<py::error_already_set> python_error;
    bool here = false;  // segmented by the asking thread, in its turn
    // Written by a worker, read once `done`.
    std::string result;
    TTextInfo info;
    std::exception_ptr error;
    bool done = false;  // guarded by mutex_
  };

  // One thread's engine: a stream kept from document to document.
  struct TEngine {
    TStringSink sink;
    std::unique_ptr<TResultStream> stream;
  };

  // Takes documents from the iterable until enough are ahead. A failure of
  // the iterable, or a value that is no text, waits for its turn.
  void ReadAhead() {
    while (!exhausted_ && jobs_.size() < ahead_) {
      auto job = std::make_unique<TJob>();
      job->doc = py::reinterpret_steal<py::object>(PyIter_Next(docs_.ptr()));
      if (!job->doc) {
        exhausted_ = true;  // the end, or a failure of the iterable, which ends it too
        if (!PyErr_Occurred()) return;
        job->python_error.emplace();
      } else {
        job->number = ++read_;
        try {
          job->text.emplace(job->doc);
        } catch (py::builtin_exception& e) {  // no text: a TypeError
          e.set_error();
          job->python_error.emplace();
        } catch (py::error_already_set& e) {
          job->python_error.emplace(std::move(e));
        }
      }
      TJob* const queued = job.get();
      jobs_.push_back(std::move(job));
      if (queued->python_error) {
        queued->done = true;  // its turn raises the failure
        continue;
      }
      if (workers_.empty() || queued->text->bytes().size() < kHandedOnFrom) {
        queued->here = true;
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        queue_.push_back(queued);
      }
      work_.notify_one();
    }
  }

  bool Done(const TJob& job) {
    std::lock_guard lock(mutex_);
    return job.done;
  }

  // Segments `job` as split() would, with `engine`'s stream.
  void Run(TJob& job, TEngine& engine) {
    try {
      if (engine.stream == nullptr) {
        engine.stream =
            std::make_unique<TResultStream>(segmenter_.abbrevs(), TResultOptions{}, engine.sink);
      } else {
        engine.stream->Restart(engine.sink);
      }
      const TText& text = *job.text;
      const TEncoding encoding = text.is_str() ? TEncoding::kUtf8 : segmenter_.encoding();
      job.info = engine.stream->SegmentBytes(text.bytes(), {.encoding = encoding,
                                                            .rules = segmenter_.rules(),
                                                            .paragraphs = segmenter_.paragraphs(),
                                                            .output = output_});
      engine.stream->Flush();
      job.result = std::move(engine.sink.text);
    } catch (...) {
      job.error = std::current_exception();
      engine.stream.reset();  // a new one for the next document
    }
    engine.sink.text.clear();
  }

  void Work() {
    TEngine engine;
    for (;;) {
      TJob* job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = queue_.front();
        queue_.pop_front();
      }
      Run(*job, engine);
      {
        std::lock_guard lock(mutex_);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  void Stop() {
    if (workers_.empty()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    py::gil_scoped_release unlocked;  // a worker may still be in a document
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  const TSegmenter& segmenter_;
  py::object docs_;  // an iterator
  const TOutputEncoding output_;
  size_t ahead_ = 0;   // documents read at most, the one returned next included
  uint64_t read_ = 0;  // documents taken from the iterable
  bool exhausted_ = false;
  std::deque<std::unique_ptr<TJob>> jobs_;  // in the order of the documents
  TEngine here_;                            // the asking thread's

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<TJob*> queue_;  // documents no thread has taken yet
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The segmenter behind `self`. One made by __new__ without __init__ has
// storage but no object in it (pybind11 would hand that on as if it were
// one), so the holder is asked.
const TSegmenter& Initialised(const py::handle& self) {
  if (!py::isinstance<TSegmenter>(self)) throw py::type_error("a Segmenter is needed");
  auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
  const py::detail::value_and_holder held =
      instance->get_value_and_holder(py::detail::get_type_info(typeid(TSegmenter)));
  if (!held || !held.holder_constructed()) {
    throw py::value_error("operation on an uninitialized Segmenter: make one with Segmenter(...)");
  }
  return *held.value_ptr<TSegmenter>();
}

}  // namespace
}  // namespace kelvane::python

using namespace kelvane::python;  // the classes above, for the bindings

PYBIND11_MODULE(_kelvane, m) {
  m.doc() = "The Kelvane engine; use the module kelvane.";
  m.attr("__version__") = KELVANE_VERSION;
  g_main_thread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

  static py::exception<EPyFileError> file_error(m, "FileError", PyExc_OSError);
  static py::exception<EPyTextError> text_error(m, "TextError", PyExc_ValueError);
  g_file_error = file_error.ptr();
  // OSError's str() would show "[Errno N] REASON" once errno is set: the
  // engine's message, which names the file, is what is shown.
  file_error.attr("__str__") = py::cpp_function(
      [](const py::object& self) -> py::str { return self.attr("args")[py::int_(0)]; },
      py::is_method(file_error));
  file_error.doc() =
      "A file that cannot be read or written (an OSError): str() is kelvane-seg's message; "
      "errno, strerror and filename are set where known.";
  text_error.doc() =
      "A text the engine refuses or that stops at a NUL byte (a ValueError): str() is "
      "kelvane-seg's message.";
  g_text_error = text_error.ptr();
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const EPyFileError& e) {
      RaiseFileError(e);
    } catch (const EPyTextError& e) {
      PyErr_SetObject(g_text_error, MessageOf(e.what()).ptr());
    } catch (const EPyInterrupted&) {
      PyErr_Restore(t_interrupted.type, t_interrupted.value, t_interrupted.traceback);
      t_interrupted = {};
    }
  });

  // The methods' arguments are positional here: kelvane.Segmenter names them.
  py::class_<TSegmenter>(m, "Segmenter")
      .def(
          py::init<const py::object&, const std::string&, const std::string&, const std::string&>())
      .def("split",
           [](const py::handle& self, const py::handle& text, const std::string& output_encoding) {
             return Initialised(self).Split(text, output_encoding);
           })
      .def("spans", [](const py::handle& self,
                       const py::handle& text) { return Initialised(self).Spans(text); })
      .def("result",
           [](const py::handle& self, const py::handle& text, bool line_numbers,
              bool paragraph_numbers, bool tags, const std::string& output_encoding,
              const std::string& newline, const std::string& format) {
             return Initialised(self).Result(text, line_numbers, paragraph_numbers, tags,
                                             output_encoding, newline, format);
           })
      .def("split_file",
           [](const py::handle& self, const py::handle& path, const py::object& output,
              bool line_numbers, bool paragraph_numbers, bool tags,
              const std::string& output_encoding, const std::string& newline) {
             return Initialised(self).SplitFile(path, output, line_numbers, paragraph_numbers, tags,
                                                output_encoding, newline);
           })
      .def_property_readonly("encoding",
                             [](const py::handle& self) {
                               return std::string(EncodingName(Initialised(self).encoding()));
                             })
      .def_property_readonly(
          "rules",
          [](const py::handle& self) { return std::string(RulesName(Initialised(self).rules())); })
      .def_property_readonly("paragraphs",
                             [](const py::handle& self) {
                               return std::string(ParagraphsName(Initialised(self).paragraphs()));
                             })
      .def_property_readonly("abbrev_count", [](const py::handle& self) {
        return Initialised(self).abbrevs().size();
      });

  py::class_<TLineStream>(m, "LineStream")
      .def(py::init([](const py::handle& segmenter, const std::string& output_encoding) {
             return std::make_unique<TLineStream>(Initialised(segmenter), output_encoding);
           }),
           py::keep_alive<1, 2>())
      .def("feed", &TLineStream::Feed)
      .def("finish", [](TLineStream& stream) { return stream.Finish(); });

  py::class_<TPipe>(m, "Pipe")
      .def(py::init([](const py::handle& segmenter, py::object docs, const py::object& threads,
                       const std::string& output_encoding) {
             return std::make_unique<TPipe>(Initialised(segmenter), std::move(docs), threads,
                                            output_encoding);
           }),
           py::keep_alive<1, 2>())
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &TPipe::Next);
}
