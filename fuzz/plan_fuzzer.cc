// Feeds random bytes to the readers of plans and parts (kelvane-seg --plan,
// --part), as a join on another node would meet them: bytes that start as
// a part are read record by record, every checksum checked and every
// line's text taken as the join takes it; any other bytes are read as a
// plan. Both are read as they are and with their checksums made again
// (else the checks behind them are seldom reached); a plan read back is
// written and read again to the same plan.
// Either may be refused; neither may crash, hang or read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/plan_format.h"

namespace {

using namespace kelvane;

void ReadPart(std::string_view bytes) {
  TMemoryBytes part(bytes);
  // The run is the part's own, so that its records are reached.
  const size_t run_at = bytes.find('\n');
  if (run_at == std::string_view::npos) return;
  const std::string_view run = bytes.substr(run_at + 1, kRunIdSize);
  try {
    for (uint64_t at = CheckPartHeader(part, run); at < part.size();) {
      const TPartRecord record = ReadPartRecord(part, at, true);
      TPartText text(part, record);
      TPartLines lines(part, record);
      std::string line;
      for (uint64_t i = 0; i < record.lines; ++i) {
        const TPartLine l = lines.Next();
        line.clear();
        text.Take(l.length - 2, line);
        if (text.Next() != '\r' || text.Next() != '\n') std::abort();  // the check let it by
      }
      at = record.next;
    }
  } catch (const EPlanFormat&) {
  }
}

uint64_t Fnv1a(std::string_view bytes) {
  uint64_t sum = 0xcbf29ce484222325;
  for (const char c : bytes) sum = (sum ^ static_cast<uint8_t>(c)) * 0x100000001b3;
  return sum;
}

// `bytes` with the last 16 bytes before a final NUL made the checksum
// (FNV-1a, 64 bits, in hex) of all before them.
std::string Resealed(std::string_view bytes) {
  std::string plan(bytes);
  if (plan.size() < 18) return plan;
  const uint64_t sum = Fnv1a(std::string_view(plan).substr(0, plan.size() - 17));
  for (size_t i = 0; i < 16; ++i) {
    plan[plan.size() - 2 - i] = "0123456789abcdef"[(sum >> (4 * i)) & 15];
  }
  plan.back() = '\0';
  return plan;
}

uint64_t Word(std::string_view bytes, size_t at) {
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(bytes[at + i]);
  return n;
}

// `bytes`, a part, with each record's checksum made again where its words
// say the record ends.
std::string ResealedPart(std::string_view bytes) {
  std::string part(bytes);
  const size_t first = part.find('\n', part.find('\n') + 1);
  if (first == std::string::npos) return part;
  for (uint64_t at = first + 1; at < part.size() && part.size() - at >= 56;) {
    const uint64_t count = Word(part, at + 24), text = Word(part, at + 32);
    const uint64_t room = part.size() - at - 56;
    const uint64_t line = PartLineBytes(Word(part, at + 8));
    if (count > room / line || text > room - count * line) break;
    const uint64_t end = at + 48 + count * line + text;
    const uint64_t sum = Fnv1a(std::string_view(part).substr(at, end - at));
    for (int i = 0; i < 8; ++i) part[end + i] = static_cast<char>(sum >> (8 * i));
    at = end + 8;
  }
  return part;
}

void ReadPlan(std::string_view bytes) {
  try {
    const TPlan plan = ParsePlan(bytes);
    const TPlan again = ParsePlan(FormatPlan(plan));
    if (FormatPlan(again) != FormatPlan(plan)) std::abort();
  } catch (const EPlanFormat&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.starts_with(kPartMagic)) {
    ReadPart(bytes);
    ReadPart(ResealedPart(bytes));
  } else {
    ReadPlan(bytes);
    ReadPlan(Resealed(bytes));
  }
  return 0;
}
