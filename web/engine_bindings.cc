// What the page's scripts call: the engine's result stream, preview, list
// and result names, through embind. Bytes cross as Uint8Array; every rule
// stays in the engine.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/abbrev_list.h"
#include "engine/encoding.h"
#include "engine/file_error.h"
#include "engine/output_encoding.h"
#include "engine/path_filter.h"
#include "engine/preview.h"
#include "engine/read_file.h"
#include "engine/result_name.h"
#include "engine/result_stream.h"
#include "engine/result_writer.h"
#include "engine/run_report.h"
#include "engine/sentence_segment.h"
#include "engine/text_options.h"
#include "gbk_iconv.h"

namespace kelvane::web {
namespace {

using emscripten::val;

// The bytes of a Uint8Array.
std::string BytesOf(const val& array) {
  std::string bytes(array["length"].as<size_t>(), '\0');
  val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<void>("set", array);
  return bytes;
}

// A copy of `bytes` as a Uint8Array of its own.
val ArrayOf(std::string_view bytes) {
  return val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice");
}

TEncoding EncodingOf(const std::string& name) {
  const std::optional<TEncoding> encoding = ParseEncoding(name);
  if (!encoding) throw std::invalid_argument("unknown encoding: " + name);
  return *encoding;
}

TOutputEncoding OutputEncodingOf(const std::string& name) {
  const std::optional<TOutputEncoding> encoding = ParseOutputEncoding(name);
  if (!encoding) throw std::invalid_argument("unknown result encoding: " + name);
  return *encoding;
}

TRules RulesOf(const std::string& name) {
  const std::optional<TRules> rules = ParseRules(name);
  if (!rules) throw std::invalid_argument("unknown rules: " + name);
  return *rules;
}

TParagraphs ParagraphsOf(const std::string& name) {
  const std::optional<TParagraphs> paragraphs = ParseParagraphs(name);
  if (!paragraphs) throw std::invalid_argument("unknown paragraphs: " + name);
  return *paragraphs;
}

// Keeps the result in the engine's memory, in blocks, and hands the bytes
// to a JavaScript function as copies once kHeld of them are held, so that
// the engine's memory does not grow with a result.
class THeldSink : public TResultSink {
 public:
  static constexpr size_t kBlock = size_t{4} << 20;
  static constexpr size_t kHeld = size_t{8} << 20;

  explicit THeldSink(val on_bytes) : on_bytes_(std::move(on_bytes)) {}

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (blocks_.empty() || blocks_.back().size() == kBlock) {
        if (blocks_.size() * kBlock >= kHeld) HandOn();
        blocks_.emplace_back().reserve(kBlock);
      }
      std::string& block = blocks_.back();
      const size_t n = std::min(bytes.size(), kBlock - block.size());
      block.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }

  // Views of the bytes held, valid until the engine runs again.
  val Held() const {
    val views = val::array();
    for (const std::string& block : blocks_) {
      views.call<void>("push", val(emscripten::typed_memory_view(block.size(), block.data())));
    }
    return views;
  }

 private:
  void HandOn() {
    for (const std::string& block : blocks_) on_bytes_(ArrayOf(block));
    blocks_.clear();
  }

  val on_bytes_;
  std::vector<std::string> blocks_;
};

// One result: texts in the page's worker file system, segmented one after
// another into bytes that `on_bytes` receives, as copies, and held().
class TWebResult {
 public:
  TWebResult(const val& list, bool line_no, bool para_no, bool sen_tag, val on_bytes)
      : abbrevs_(TAbbrevList::FromBytes(BytesOf(list))),
        sink_(std::move(on_bytes)),
        stream_(abbrevs_, {.LineNo = line_no, .ParaNo = para_no, .SenTag = sen_tag}, sink_) {}

  // Segments the text at `path` read in `encoding` ("gbk", "utf-8",
  // "auto") into a result in `output` ("same", "utf-8"), cut by `rules`
  // ("parts", "extended") into `paragraphs` ("line", "blank"); `keep_bom`
  // for a result of its own. Returns {error, nul, nulAt, looksUtf8}: error is ""
  // or the message saying why the text was not (wholly) segmented, what
  // was written staying; nul says the text ended at a NUL byte, at byte
  // nulAt; looksUtf8 that it was read as GBK but is UTF-8 (see LooksUtf8).
  val Segment(const std::string& path, const std::string& encoding, bool keep_bom,
              const std::string& output, const std::string& rules, const std::string& paragraphs) {
    std::string error;
    TTextInfo info;
    bool looks_utf8 = false;
    try {
      TInputFile text(path);
      const TEncoding chosen = EncodingOf(encoding);
      // As the window warns: a text read as GBK that UTF-8 would read.
      looks_utf8 = LooksUtf8(text, chosen);
      info = stream_.Segment(text, {.encoding = chosen,
                                    .rules = RulesOf(rules),
                                    .paragraphs = ParagraphsOf(paragraphs),
                                    .keep_bom = keep_bom,
                                    .output = OutputEncodingOf(output)});
    } catch (const std::bad_alloc&) {
      error = CannotSegmentMessage(QuotedName(path), ReasonOf(std::bad_alloc()));
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    val answer = val::object();
    answer.set("error", error);
    answer.set("nul", info.nul);
    answer.set("nulAt", static_cast<double>(info.nul_at));
    answer.set("looksUtf8", looks_utf8);
    return answer;
  }

  // Ends the result so far: everything still buffered goes to the held
  // bytes (or to `on_bytes`).
  void Flush() { stream_.Flush(); }

  // The bytes after those `on_bytes` received, as views into the engine's
  // memory: copy them before calling the engine again.
  val Held() const { return sink_.Held(); }

 private:
  TAbbrevList abbrevs_;
  THeldSink sink_;
  TResultStream stream_;
};

// The result names of one run: a second source with the same result name
// is refused, as kelvane-seg refuses it.
class TClaims {
 public:
  // Returns "" when `result` is this run's first claim on that name, else
  // the message saying why the source gets no result.
  std::string Claim(const std::string& result) {
    try {
      claims_.ClaimResult(result);
      return "";
    } catch (const std::exception& failure) {
      return failure.what();
    }
  }

 private:
  TSourceSet claims_;
};

// The number of distinct entries of the list bytes.
size_t AbbrevCount(const val& list) { return TAbbrevList::FromBytes(BytesOf(list)).size(); }

// "gbk" or "utf-8": what `encoding` reads `text` as.
std::string DecidedEncoding(const val& text, const std::string& encoding) {
  TEncoding chosen = EncodingOf(encoding);
  if (chosen == TEncoding::kAuto) chosen = DecideEncoding(BytesOf(text));
  return std::string(EncodingName(chosen));
}

// The sentences of `text` with the list `list`, cut by `rules` into
// `paragraphs` as a run would, as
// {encoding, sentences: [{text: Uint8Array, paraNo, kept: [begin, end, ...],
//                        listed: [whether the list, not the extended rules, held each]}]}.
val Preview(const val& text, const val& list, const std::string& encoding, const std::string& rules,
            const std::string& paragraphs) {
  const std::string bytes = BytesOf(text);
  TEncoding chosen = EncodingOf(encoding);
  if (chosen == TEncoding::kAuto) chosen = DecideEncoding(bytes);
  const TAbbrevList abbrevs = TAbbrevList::FromBytes(BytesOf(list));
  val sentences = val::array();
  for (const TPreviewSentence& s :
       PreviewSentences(bytes, abbrevs, chosen, RulesOf(rules), ParagraphsOf(paragraphs))) {
    val kept = val::array();
    val listed = val::array();
    for (const TPreviewSentence::TKept& k : s.Kept) {
      kept.call<void>("push", k.Begin, k.End);
      listed.call<void>("push", k.Listed);
    }
    val sentence = val::object();
    sentence.set("text", ArrayOf(s.Text));
    sentence.set("paraNo", static_cast<double>(s.ParaNo));
    sentence.set("kept", kept);
    sentence.set("listed", listed);
    sentences.call<void>("push", sentence);
  }
  val result = val::object();
  result.set("encoding", std::string(EncodingName(chosen)));
  result.set("sentences", sentences);
  return result;
}

// A list's bytes read as GBK, as a string, as the window shows a list that
// is not UTF-8; null when they are not GBK that would be written back as
// the same bytes (the page then shows them one character a byte).
val ListText(const val& list) {
  const std::optional<std::string> text = GbkText(BytesOf(list));
  return text ? val(*text) : val::null();
}

// The list `text` (lines without CR) written in GBK, lines ended by CR LF
// when `crlf`: {bytes, unwritable: [line, ...]}, a line GBK has no bytes
// for written as "?"s, one for each character the editor counts, as the
// window counts such a list.
val GbkList(const std::string& text, bool crlf) {
  std::string bytes;
  val unwritable = val::array();
  size_t begin = 0;
  while (true) {
    const size_t end = std::min(text.find('\n', begin), text.size());
    const std::string_view line(text.data() + begin, end - begin);
    if (const std::optional<std::string> entry = GbkBytes(line)) {
      bytes += *entry;
    } else {
      unwritable.call<void>("push", std::string(line));
      bytes.append(Utf16Length(line), '?');
    }
    if (end == text.size()) break;
    bytes += crlf ? "\r\n" : "\n";
    begin = end + 1;
  }
  val answer = val::object();
  answer.set("bytes", ArrayOf(bytes));
  answer.set("unwritable", unwritable);
  return answer;
}

std::string ResultName(const std::string& source) { return ResultNameFor(source); }

// Which of `paths` (an array of strings) the file list's filter `pattern`
// ticks: {matches: [bool, ...]}, or {error: RE2's message} for a pattern it
// refuses.
val Filter(const std::string& pattern, const val& paths) {
  val answer = val::object();
  try {
    const TPathFilter filter(pattern);
    val matches = val::array();
    const size_t n = paths["length"].as<size_t>();
    for (size_t i = 0; i < n; ++i) {
      matches.call<void>("push", filter.Matches(paths[i].as<std::string>()));
    }
    answer.set("matches", matches);
  } catch (const std::invalid_argument& refused) {
    answer.set("error", std::string(refused.what()));
  }
  return answer;
}

std::vector<std::string> StringsOf(const val& array) {
  std::vector<std::string> strings;
  const size_t n = array["length"].as<size_t>();
  for (size_t i = 0; i < n; ++i) strings.push_back(array[i].as<std::string>());
  return strings;
}

// The window's message refusing to save a list written in `encoding`
// ("gbk", "utf-8", or "auto": its bytes as they are) that has no bytes for
// `entries`.
std::string UnwritableMessage(const std::string& encoding, const val& entries) {
  return UnwritableEntriesMessage(EncodingOf(encoding), StringsOf(entries));
}

// The message for texts chosen again that are already listed.
std::string AlreadyListed(const val& paths) { return AlreadyListedMessage(StringsOf(paths)); }

// The message that closes a run, from what the page saw of it: `events`
// is an array of [kind, ...] in the order they came, kind one of
// "written" (count), "failure" (name, message), "failures" (count,
// message), "cancelled" (count), "nul" (name, offset), "looksUtf8" (name).
std::string RunMessage(const val& events, double elapsed_ms) {
  TRunReport report;
  const size_t n = events["length"].as<size_t>();
  for (size_t i = 0; i < n; ++i) {
    const val event = events[i];
    const std::string kind = event[0].as<std::string>();
    if (kind == "written") {
      report.AddWritten(event[1].as<int>());
    } else if (kind == "failure") {
      report.AddFailure(event[1].as<std::string>(), event[2].as<std::string>());
    } else if (kind == "failures") {
      report.AddFailures(event[1].as<int>(), event[2].as<std::string>());
    } else if (kind == "cancelled") {
      report.AddCancelled(event[1].as<int>());
    } else if (kind == "nul") {
      report.AddEndedAtNul(event[1].as<std::string>(),
                           static_cast<uint64_t>(event[2].as<double>()));
    } else if (kind == "looksUtf8") {
      report.AddLooksUtf8(event[1].as<std::string>());
    } else {
      throw std::invalid_argument("unknown run event: " + kind);
    }
  }
  return report.Message(static_cast<int64_t>(elapsed_ms), ".");
}

// kelvane-seg's message for a result the browser would not write.
std::string CantSaveResults(const std::string& path, const std::string& reason) {
  return CantSaveResultsMessage(path, reason);
}

std::string SaveName(const std::string& typed) { return OneFileName(typed); }

}  // namespace

EMSCRIPTEN_BINDINGS(kelvane) {
  emscripten::class_<TWebResult>("Result")
      .constructor<const val&, bool, bool, bool, val>()
      .function("segment", &TWebResult::Segment)
      .function("flush", &TWebResult::Flush)
      .function("held", &TWebResult::Held);
  emscripten::class_<TClaims>("Claims").constructor<>().function("claim", &TClaims::Claim);
  emscripten::function("abbrevCount", &AbbrevCount);
  emscripten::function("decidedEncoding", &DecidedEncoding);
  emscripten::function("preview", &Preview);
  emscripten::function("listText", &ListText);
  emscripten::function("gbkList", &GbkList);
  emscripten::function("unwritableMessage", &UnwritableMessage);
  emscripten::function("resultName", &ResultName);
  emscripten::function("filter", &Filter);
  emscripten::function("alreadyListed", &AlreadyListed);
  emscripten::function("runMessage", &RunMessage);
  emscripten::function("cantSaveResults", &CantSaveResults);
  emscripten::function("saveName", &SaveName);
}

}  // namespace kelvane::web
