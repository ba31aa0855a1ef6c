/*
 * Turns a run's plan into bytes and back, and writes and reads the records of parts. A plan's
 * field is known only by its place, so FormatPlan() and ParsePlan() must keep the same order. A
 * record goes out through TPartRecordWriter, which sums the bytes as they leave. It comes back
 * through ReadPartRecord(), which holds the head's numbers against the part before it returns the
 * offsets that TPartLines and TPartText read from.
 */
#include "engine/plan_format.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "engine/file_error.h"

namespace kelvane {
namespace {

constexpr std::string_view kHex = "0123456789abcdef";

// FNV-1a, 64 bits: it finds a changed, lost or added byte, which is all a
// file between nodes needs; nothing here defends against a forger who can
// write a whole plan anyway.
class TChecksum {
 public:
  TChecksum() = default;
  // Goes on from an earlier sum: FNV-1a's state is its result, so a record can be summed in pieces
  // with only a uint64_t kept between them.
  explicit TChecksum(uint64_t sum) : sum_(sum) {}
  void Add(std::string_view bytes) {
    for (const char c : bytes) {
      // Where char is signed, a byte above 0x7F would otherwise be sign-extended into the upper
      // bits and give another sum than on machines where it is not.
      sum_ ^= static_cast<uint8_t>(c);
      sum_ *= 0x100000001b3;
    }
  }
  uint64_t sum() const { return sum_; }

 private:
  uint64_t sum_ = 0xcbf29ce484222325;
};

// Fills the digits from the last one back and keeps leading zeros: 0x1f gives "000000000000001f".
// ParsePlan() relies on the fixed width to find the checksum.
std::string Hex16(uint64_t n) {
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, n >>= 4) s[static_cast<size_t>(i)] = kHex[n & 15];
  return s;
}

// `field` must hold no NUL of its own, or it would be read back as two fields.
void Field(std::string& out, std::string_view field) {
  out.append(field);
  out.push_back('\0');
}

// Takes an unsigned decimal that fills the whole field. "12x" fails because parsing stops before
// its end, and a sign, a space or a value past 64 bits fails as well.
uint64_t ToNumber(std::string_view field) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
  if (ec != std::errc() || end != field.data() + field.size() || field.empty()) {
    throw EPlanFormat("a number is not one");
  }
  return n;
}

// Reads the fields of a plan in order.
class TFields {
 public:
  // Keeps a view, so the bytes must outlive this object and the fields it hands out.
  explicit TFields(std::string_view bytes) : rest_(bytes) {}
  std::string_view Next() {
    const size_t end = rest_.find('\0');
    // A last field without its NUL counts as lost bytes, not as a field: "ab\0c" gives "ab" and
    // then throws.
    if (end == std::string_view::npos) throw EPlanFormat("it is cut short");
    const std::string_view field = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return field;
  }
  uint64_t Number() { return ToNumber(Next()); }
  bool empty() const { return rest_.empty(); }
  size_t left() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

// Reads an optional encoding, "" being none. "auto" is refused because these fields hold only a
// decided encoding, and the name must come back unchanged from EncodingName(), so no other
// spelling passes.
std::optional<TEncoding> DecidedEncoding(std::string_view field) {
  if (field.empty()) return std::nullopt;
  const auto encoding = ParseEncoding(field);
  if (!encoding || *encoding == TEncoding::kAuto || EncodingName(*encoding) != field) {
    throw EPlanFormat("an encoding is not one");
  }
  return encoding;
}

// Shifts instead of copying memory, so the bytes are the same on any machine: 0x0102 is written as
// 02 01 and six zeros.
void PutWord(std::string& out, uint64_t n) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
}

uint64_t GetWord(const char* p) {
  uint64_t n = 0;
  // Starts at the most significant byte, which is the last; the cast keeps a byte above 0x7F from
  // setting the bits over it.
  for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(p[i]);
  return n;
}

constexpr size_t kHeadWords = 6;  // piece, flags, paragraphs, lines, text bytes, NUL offset
// ReadPartRecord() refuses a record with any bit outside this mask, so a new piece flag has to be
// added here too.
constexpr uint64_t kKnownFlags = kPieceNul | kPieceFailed | kPieceChanged | kPieceNotGbk |
                                 kPieceByteBits | kPieceRunGbk | kPieceRunUtf8;

void ReadExactly(TByteSource& part, uint64_t at, char* to, size_t n) {
  if (part.ReadAt(at, to, n) != n) throw EPlanFormat("it is cut short");
}

}  // namespace

std::string_view FormatName(std::optional<TRecordFormat> format) {
  if (!format) return "default";
  return *format == TRecordFormat::kTsv ? "tsv" : "jsonl";
}

TFileStamp StampOf(const struct stat& st) {
  // The time becomes one count of nanoseconds: 1 s and 5 ns give 1000000005. The order of the
  // values is that of TFileStamp's fields.
  return {static_cast<uint64_t>(st.st_size),
          static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000 +
              static_cast<uint64_t>(st.st_mtim.tv_nsec),
          static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::string FormatPlan(const TPlan& plan) {
  std::string out;
  const std::string version = std::to_string(kPlanVersion);
  // A named copy, since the list below holds only views. No folder and an empty name are both
  // written as "", which ParsePlan() reads as no folder.
  const std::string output_dir = plan.output_dir.value_or("");
  for (const std::string_view f :
       {kPlanMagic, std::string_view(version),
        std::string_view(plan.one_file ? "one-file" : "per-file"), std::string_view(plan.out),
        std::string_view(plan.output_ok ? "ok" : "refused"), std::string_view(plan.run_id),
        RulesName(plan.rules), ParagraphsName(plan.paragraphs), FormatName(plan.format),
        std::string_view(output_dir)}) {
    Field(out, f);
  }
  for (const TPlanSource& s : plan.sources) {
    Field(out, "source");
    Field(out, s.path);
    Field(out, s.ok ? "ok" : "refused");
    Field(out, EncodingName(s.encoding));
    Field(out, s.result);
    // The four numbers share one field, separated by spaces; ParsePlan() splits them again in this
    // order.
    Field(out, s.stamp ? std::to_string(s.stamp->size) + " " + std::to_string(s.stamp->mtime_ns) +
                             " " + std::to_string(s.stamp->dev) + " " + std::to_string(s.stamp->ino)
                       : "");
    Field(out, s.results_before ? EncodingName(*s.results_before) : "");
    Field(out, s.checked_at_join ? EncodingName(*s.checked_at_join) : "");
  }
  for (const TPiece& p : plan.pieces) {
    Field(out, "piece");
    Field(out, std::to_string(p.source));
    Field(out, std::to_string(p.begin));
    Field(out, p.end ? std::to_string(*p.end) : "");
    Field(out, std::to_string(p.bytes));
  }
  Field(out, "end");
  Field(out, std::to_string(plan.pieces.size()));
  Field(out, std::to_string(plan.status));
  // The sum covers all bytes up to and including the NUL after the status. Its own field is added
  // afterwards and so is not part of it.
  TChecksum sum;
  sum.Add(out);
  Field(out, Hex16(sum.sum()));
  return out;
}

TPlan ParsePlan(std::string_view bytes) {
  TFields f(bytes);
  // Comparing the NUL as well refuses a longer word that merely begins with the magic.
  if (!bytes.starts_with(std::string(kPlanMagic) + '\0')) {
    throw EPlanFormat("it does not start as one");
  }
  f.Next();
  const std::string_view version = f.Next();
  // Checked before the checksum, so that a plan of another format is reported as that and not as
  // damaged. Only 20 bytes of the field go into the message.
  if (version != std::to_string(kPlanVersion)) {
    throw EPlanFormat("it is of format " + std::string(version.substr(0, 20)) +
                      ", and this kelvane-seg reads format " + std::to_string(kPlanVersion) +
                      " only; make the plan again with it");
  }
  // The checksum first: a damaged plan is named as such, whatever field
  // the damage fell in.
  if (bytes.size() < 18 || bytes.back() != '\0') throw EPlanFormat("it is cut short");
  // The last 17 bytes are the checksum's 16 digits and its NUL. The size check above leaves at
  // least one byte here, so body.back() is defined.
  const std::string_view body = bytes.substr(0, bytes.size() - 17);
  TChecksum sum;
  sum.Add(body);
  // The body must itself end in a NUL, or the 16 digits would be the tail of a longer field.
  if (body.back() != '\0' || bytes.substr(body.size(), 16) != Hex16(sum.sum())) {
    throw EPlanFormat("its checksum does not match its bytes");
  }

  TPlan plan;
  const std::string_view mode = f.Next();
  if (mode != "one-file" && mode != "per-file") throw EPlanFormat("its mode is not one");
  plan.one_file = mode == "one-file";
  plan.out = f.Next();
  const std::string_view output = f.Next();
  if (output != "ok" && output != "refused") throw EPlanFormat("a state is not one");
  plan.output_ok = output == "ok";
  plan.run_id = f.Next();
  // Upper-case digits fail too, since NewRunId() writes only those of kHex.
  if (plan.run_id.size() != kRunIdSize ||
      plan.run_id.find_first_not_of(kHex) != std::string::npos) {
    throw EPlanFormat("its run is not one");
  }
  // Only the names the plan writes: a name in other letters is no plan's.
  const std::string_view rules = f.Next();
  const std::string_view paragraphs = f.Next();
  const auto rules_set = ParseRules(rules);
  const auto paragraphs_kind = ParseParagraphs(paragraphs);
  if (!rules_set || RulesName(*rules_set) != rules || !paragraphs_kind ||
      ParagraphsName(*paragraphs_kind) != paragraphs) {
    throw EPlanFormat("its rules or paragraphs are not ones kelvane-seg has");
  }
  plan.rules = *rules_set;
  plan.paragraphs = *paragraphs_kind;
  if (const std::string_view format = f.Next(); format != "default") {
    plan.format = ParseRecordFormat(format);
    if (!plan.format) throw EPlanFormat("its format of results is not one kelvane-seg has");
  }
  if (const std::string_view dir = f.Next(); !dir.empty()) {
    if (plan.one_file) throw EPlanFormat("it has an output folder and one result");
    plan.output_dir = std::string(dir);
  }
  // One record a turn, and only "end" returns. If it is missing, f.Next() runs out of fields and
  // throws.
  for (std::string_view kind = f.Next();; kind = f.Next()) {
    if (kind == "source") {
      // With all sources read before the first piece, a piece's source number can be checked at
      // once against the complete list.
      if (!plan.pieces.empty()) throw EPlanFormat("a source comes after the pieces");
      TPlanSource& s = plan.sources.emplace_back();
      s.path = f.Next();
      const std::string_view state = f.Next();
      if (state != "ok" && state != "refused") throw EPlanFormat("a state is not one");
      s.ok = state == "ok";
      const std::string_view encoding_name = f.Next();
      const auto encoding = ParseEncoding(encoding_name);
      if (!encoding || EncodingName(*encoding) != encoding_name) {
        throw EPlanFormat("an encoding is not one");
      }
      s.encoding = *encoding;
      s.result = f.Next();
      if (const std::string_view stamp = f.Next(); !stamp.empty()) {
        uint64_t n[4];
        std::string spaced(stamp);
        // Turns "5 7 1 2" into four NUL-ended fields, so that TFields can parse them. A missing
        // number or a doubled space throws, and a fifth number leaves bytes over, which is refused
        // below.
        for (char& c : spaced) c = c == ' ' ? '\0' : c;
        spaced.push_back('\0');
        TFields numbers(spaced);
        for (uint64_t& v : n) v = numbers.Number();
        if (!numbers.empty()) throw EPlanFormat("a file's stamp is not one");
        s.stamp = TFileStamp{n[0], n[1], n[2], n[3]};
      }
      s.results_before = DecidedEncoding(f.Next());
      s.checked_at_join = DecidedEncoding(f.Next());
    } else if (kind == "piece") {
      TPiece& p = plan.pieces.emplace_back();
      p.source = f.Number();
      p.begin = f.Number();
      if (const std::string_view end = f.Next(); !end.empty()) p.end = ToNumber(end);
      p.bytes = f.Number();
      if (p.source >= plan.sources.size()) throw EPlanFormat("a piece is of no source");
      // A given end must lie past the start, so [5, 5) is refused.
      if (p.end && *p.end <= p.begin) throw EPlanFormat("a piece ends before it starts");
      // The new piece is already in the list, so size() - 2 is the one before it. Equal source
      // numbers pass, as a source may be cut into several pieces.
      if (plan.pieces.size() > 1 && p.source < plan.pieces[plan.pieces.size() - 2].source) {
        throw EPlanFormat("the pieces are not in order");
      }
    } else if (kind == "end") {
      if (f.Number() != plan.pieces.size()) throw EPlanFormat("its count of pieces is wrong");
      const uint64_t status = f.Number();
      if (status > 2) throw EPlanFormat("its status is not one");
      plan.status = static_cast<int>(status);
      f.Next();  // the checksum, checked above
      if (!f.empty()) throw EPlanFormat("it goes on after its end");
      return plan;
    } else {
      throw EPlanFormat("a record is of no kind it has");
    }
  }
}

std::string NewRunId() {
  // Each byte gives two digits, hence half of kRunIdSize: 16 bytes become 32 digits, the high half
  // of a byte first, so 0xa3 gives "a3".
  unsigned char bits[kRunIdSize / 2];
  if (::getentropy(bits, sizeof bits) != 0) {
    throw EFileError(std::string("Cannot make a plan. ") + std::strerror(errno));
  }
  std::string id;
  for (const unsigned char b : bits) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

// With a run of 32 digits this is 48 bytes: 15 for the first line, 32 for the run and 1 for its
// line end.
std::string PartHeader(std::string_view run_id) {
  return std::string(kPartMagic) + " " + std::to_string(kPartVersion) + "\n" + std::string(run_id) +
         "\n";
}

// Builds the whole record in memory through the same writer. The lines' lengths should add up to
// text.size(): the writer counts lines and bytes but does not compare the two, and
// TPartLines::Finish() refuses a mismatch on reading.
std::string FormatPartRecord(const TPartRecordHead& head, const std::vector<TPartLine>& lines,
                             std::string_view text) {
  TStringSink record;
  TPartRecordWriter writer(record);
  writer.Begin(head, lines.size(), text.size());
  for (const TPartLine& line : lines) writer.Line(line);
  writer.Text(text);
  writer.End();
  // Returning a member of a local does not move it by itself, so without std::move the text would
  // be copied.
  return std::move(record.text);
}

// Resets all state, so one writer can do record after record. The six words must stay in the order
// ReadPartRecord() takes them; they wait in words_ and nothing reaches the sink yet.
void TPartRecordWriter::Begin(const TPartRecordHead& head, uint64_t lines, uint64_t text_bytes) {
  words_.clear();
  for (const uint64_t word : {head.piece, head.flags, static_cast<uint64_t>(head.paras), lines,
                              text_bytes, head.nul_at}) {
    PutWord(words_, word);
  }
  sum_ = TChecksum().sum();
  lines_left_ = lines;
  left_ = text_bytes;
}

void TPartRecordWriter::Line(const TPartLine& line) {
  if (lines_left_ == 0) throw std::logic_error("a record has more lines than it said");
  --lines_left_;
  // Five words, as kPartLineBytes says, in the order TPartLines::Next() reads them.
  for (const uint64_t word :
       {line.length, static_cast<uint64_t>(line.para), line.begin, line.end, line.flags}) {
    PutWord(words_, word);
  }
  // Bounds the memory for the index: the buffer never grows more than one line past a window.
  if (words_.size() >= TPartText::kWindow) Drain();
}

// Adds the waiting words to the sum and sends them out. Bytes must be summed in the order they are
// written, since the reader sums them in file order.
void TPartRecordWriter::Drain() {
  TChecksum sum(sum_);
  sum.Add(words_);
  sum_ = sum.sum();
  out_.Write(words_);
  words_.clear();
}

void TPartRecordWriter::Text(std::string_view bytes) {
  if (lines_left_ != 0) throw std::logic_error("a record has fewer lines than it said");
  // The head and index come before the text in the record, so what is left of them must go out
  // first.
  if (!words_.empty()) Drain();
  // Checked before the subtraction below, which would otherwise wrap around.
  if (bytes.size() > left_) throw std::logic_error("a record's text is longer than it said");
  TChecksum sum(sum_);
  sum.Add(bytes);
  sum_ = sum.sum();
  left_ -= bytes.size();
  out_.Write(bytes);
}

void TPartRecordWriter::End() {
  if (lines_left_ != 0) throw std::logic_error("a record has fewer lines than it said");
  // A record without text may never have seen Text(), and then its head and lines are still
  // waiting here.
  if (!words_.empty()) Drain();
  if (left_ != 0) throw std::logic_error("a record's text is shorter than it said");
  std::string word;
  // Written straight to the sink, because the checksum does not cover itself.
  PutWord(word, sum_);
  out_.Write(word);
}

size_t TMemoryBytes::ReadAt(uint64_t at, char* to, size_t n) {
  // Also keeps the subtraction below from wrapping. With 10 bytes held, a read of 5 at offset 8
  // gives 2, and one at offset 10 gives 0.
  if (at >= bytes_.size()) return 0;
  const size_t k = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - at));
  std::memcpy(to, bytes_.data() + at, k);
  return k;
}

// Compares the magic, then the version, then the whole header, so that the message gives the first
// thing that differs.
uint64_t CheckPartHeader(TByteSource& part, std::string_view run_id) {
  const std::string want = PartHeader(run_id);
  std::string head(want.size(), '\0');
  // A part shorter than a header leaves `head` shorter, and the comparisons below then fail on it.
  head.resize(part.ReadAt(0, head.data(), head.size()));
  const std::string magic = std::string(kPartMagic) + " ";
  if (head.compare(0, magic.size(), magic) != 0)
    throw EPlanFormat("is not a part of kelvane-seg --part");
  // The match above proves `head` at least as long as the magic, so substr() is in range. Without
  // a line end the count comes out huge and takes all that is left.
  const std::string version = head.substr(magic.size(), head.find('\n') - magic.size());
  if (version != std::to_string(kPartVersion)) {
    throw EPlanFormat("is a part of format " + version.substr(0, 20) +
                      ", and this kelvane-seg reads format " + std::to_string(kPartVersion) +
                      " only");
  }
  if (head != want) throw EPlanFormat("is a part of another plan");
  return want.size();
}

TPartRecord ReadPartRecord(TByteSource& part, uint64_t at, bool verify) {
  const uint64_t size = part.size();
  char head[kHeadWords * 8];
  // `at` is compared first so that size - at cannot wrap. The smallest record, with no lines and
  // no text, is 48 bytes of head and 8 of checksum.
  if (at > size || size - at < sizeof head + 8) throw EPlanFormat("it is cut short");
  ReadExactly(part, at, head, sizeof head);
  TPartRecord r;
  r.head.piece = GetWord(head);
  r.head.flags = GetWord(head + 8);
  const uint64_t paras = GetWord(head + 16);
  const uint64_t count = GetWord(head + 24);
  const uint64_t bytes = GetWord(head + 32);
  r.head.nul_at = GetWord(head + 40);
  const uint64_t room = size - at - sizeof head - 8;  // the checksum's word
  // The run's results have one encoding, so a piece may name GBK or UTF-8 but not both.
  if ((r.head.flags & ~kKnownFlags) != 0 ||
      (r.head.flags & kPieceRunGbk && r.head.flags & kPieceRunUtf8)) {
    throw EPlanFormat("it has flags no piece sets");
  }
  if (paras > uint64_t{INT64_MAX}) throw EPlanFormat("a count of paragraphs is negative");
  // Divides instead of multiplying, so a huge count cannot overflow, and the second test subtracts
  // only after the first has passed. With room for 100 bytes, 2 lines of 40 fit and leave at most
  // 20 for the text.
  if (count > room / kPartLineBytes || bytes > room - count * kPartLineBytes) {
    throw EPlanFormat("a record holds more than the part");
  }
  r.head.paras = static_cast<int64_t>(paras);
  r.lines = count;
  r.index_at = at + sizeof head;
  r.text_at = r.index_at + count * kPartLineBytes;
  r.next = r.text_at + bytes + 8;
  // Only the head has been read at this point. TPartLines still checks each line as it is taken,
  // but the checksum stays uncompared.
  if (!verify) return r;

  // The index a window at a time, each line checked as the join takes it,
  // then the text, each line's end found where its length says.
  TChecksum sum;
  sum.Add({head, sizeof head});
  std::string window(
      static_cast<size_t>(std::min<uint64_t>(count * kPartLineBytes, TPartText::kWindow)), '\0');
  for (uint64_t from = r.index_at; from < r.text_at;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(window.size(), r.text_at - from));
    ReadExactly(part, from, window.data(), n);
    sum.Add({window.data(), n});
    from += n;
  }
  // Goes over the index again for its values. Finish() proves that the lengths add up to the text,
  // which the search for line ends below depends on.
  TPartLines lines(part, r);
  for (uint64_t i = 0; i < count; ++i) lines.Next();
  lines.Finish();
  window.resize(static_cast<size_t>(std::min<uint64_t>(bytes, TPartText::kWindow)));
  // A separate reader of the index that hands out lengths in step with the text, so the index is
  // never held whole.
  TPartLines ends(part, r);
  uint64_t line = 0;
  uint64_t line_end = count == 0 ? 0 : r.text_at + ends.Next().length;  // past its LF
  for (uint64_t from = r.text_at; from < r.text_at + bytes;) {
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(window.size(), r.text_at + bytes - from));
    ReadExactly(part, from, window.data(), n);
    sum.Add({window.data(), n});
    for (; line < count; ++line) {
      const uint64_t cr = line_end - 2;
      // CR and LF may fall into different windows, so each is tested only in the window that holds
      // it. If a window covers [0, 10) and the line ends at 11, the CR at 9 is tested now and the
      // LF at 10 in the next window, as `line` does not advance before then.
      for (const uint64_t pos : {cr, cr + 1}) {
        if (pos >= from && pos < from + n && window[pos - from] != (pos == cr ? '\r' : '\n')) {
          throw EPlanFormat("a line has no line end");
        }
      }
      if (line_end > from + n) break;  // its end is in the next window
      // No length is asked for after the last line, because Next() would throw there.
      if (line + 1 < count) line_end += ends.Next().length;
    }
    from += n;
  }
  char word[8];
  ReadExactly(part, r.next - 8, word, sizeof word);
  if (GetWord(word) != sum.sum()) throw EPlanFormat("a record's checksum does not match its bytes");
  return r;
}

// The index ends where the text starts, and the text ends 8 bytes before the next record, at the
// checksum.
TPartLines::TPartLines(TByteSource& part, const TPartRecord& record)
    : part_(part),
      at_(record.index_at),
      end_(record.text_at),
      paras_(record.head.paras),
      text_left_(record.next - 8 - record.text_at) {}

TPartLine TPartLines::Next() {
  if (pos_ == window_.size()) {
    // A window is a multiple of kPartLineBytes, 2048 lines, so no line straddles two. The inner
    // min keeps the subtraction from going below zero.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kWindow, end_ - std::min(at_, end_)));
    if (n == 0) throw EPlanFormat("a record holds more lines than it says");
    window_.resize(n);
    ReadExactly(part_, at_, window_.data(), n);
    at_ += n;
    pos_ = 0;
  }
  const char* const w = window_.data() + pos_;
  const uint64_t length = GetWord(w);
  const uint64_t para = GetWord(w + 8);
  const uint64_t begin = GetWord(w + 16), end = GetWord(w + 24), flags = GetWord(w + 32);
  pos_ += kPartLineBytes;
  // Each line holds at least its CR LF; they fill the text exactly; their
  // paragraphs are the piece's own, in order; their sentences came from
  // the source in order.
  if (length < 2 || length > text_left_) throw EPlanFormat("a line runs past its text");
  // The first test keeps `para` within paras_, which is not negative, so the cast in the second
  // cannot change its value. Lines may share a paragraph but not go back to an earlier one.
  if (para > static_cast<uint64_t>(paras_) || static_cast<int64_t>(para) < last_para_) {
    throw EPlanFormat("a line is of a paragraph the piece lacks");
  }
  // Equal starts pass, so lines without source bytes, whose begin and end are all 0, are accepted.
  if (end < begin || begin < last_begin_) {
    throw EPlanFormat("a line's bytes of its source are not in order");
  }
  if ((flags & ~kLineGbk) != 0) throw EPlanFormat("a line has flags no line sets");
  text_left_ -= length;
  last_para_ = static_cast<int64_t>(para);
  last_begin_ = begin;
  return {length, last_para_, begin, end, flags};
}

// Call it after the last line has been taken; before that, the text of the remaining lines counts
// as unfilled.
void TPartLines::Finish() const {
  if (text_left_ != 0) throw EPlanFormat("its lines do not fill its text");
}

// Copies across windows: with 5 bytes left in the window and n = 12, it takes 5, refills and takes
// 7. For n = 0 it reads nothing and so does not throw at the text's end.
void TPartText::Take(uint64_t n, std::string& to) {
  while (n > 0) {
    if (pos_ == window_.size()) Fill();
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, window_.size() - pos_));
    to.append(window_, pos_, k);
    pos_ += k;
    n -= k;
  }
}

char TPartText::Next() {
  if (pos_ == window_.size()) Fill();
  return window_[pos_++];
}

void TPartText::Fill() {
  const size_t n = static_cast<size_t>(std::min<uint64_t>(kWindow, end_ - std::min(at_, end_)));
  window_.resize(n);
  // The window shrinks to what was really read and at_ moves by that much, so a short read is
  // continued by the next Fill(). Only a read of nothing, or the end of the text, throws.
  window_.resize(n == 0 ? 0 : part_.ReadAt(at_, window_.data(), n));
  if (window_.empty()) throw EPlanFormat("it is cut short");
  at_ += window_.size();
  pos_ = 0;
}

}  // namespace kelvane
