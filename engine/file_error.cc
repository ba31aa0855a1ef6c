/*
 * Builds file errors and words their reasons. The four public makers share one helper, which
 * quotes the path for the message but stores it unquoted beside the bare reason. An errno is
 * turned into text and also kept as a number; a refusal given in words leaves the number 0.
 */
#include "engine/file_error.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace kelvane {
namespace {

EFileError Make(std::string_view what, std::string_view path, std::string_view reason,
                int err = 0) {
  std::string text(what);
  text.append(" ").append(QuotedName(path)).append(". ").append(reason);
  return EFileError(text, std::string(reason), std::string(path), err);
}

}  // namespace

EFileError CannotOpenFile(std::string_view path, int err) {
  return Make("Cannot open file", path, std::strerror(err), err);
}

EFileError CannotOpenFile(std::string_view path, std::string_view reason) {
  return Make("Cannot open file", path, reason);
}

EFileError CannotCreateFile(std::string_view path, int err) {
  return Make("Cannot create file", path, std::strerror(err), err);
}

EFileError CannotCreateFile(std::string_view path, std::string_view reason) {
  return Make("Cannot create file", path, reason);
}

std::string ReasonOf(const std::exception& failure) {
  // what() would bring in the whole message, path included, where the reason alone is wanted.
  if (const auto* e = dynamic_cast<const EFileError*>(&failure)) return e->reason();
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return std::strerror(ENOMEM);
  return failure.what();
}

std::string QuotedName(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          // Always three digits, so a digit that follows in the name stays separate: 0x1B gives
          // \033.
          const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                                static_cast<char>('0' + ((byte >> 3) & 7)),
                                static_cast<char>('0' + (byte & 7))};
          out.append(octal, sizeof octal);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace kelvane
