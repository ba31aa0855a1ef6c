/*
 * Runs a compiled RE2 pattern unanchored over the tail of a text and turns RE2's pointers into
 * that tail back into offsets in the whole text.
 */
#include "tests/reference/matcher.h"

#include <re2/re2.h>

namespace kelvane::reference {

TMatcher::TMatcher(std::unique_ptr<RE2> re) : re_(std::move(re)) {}
TMatcher::~TMatcher() = default;

std::unique_ptr<TMatcher> TMatcher::New(std::string_view pattern) {
  RE2::Options options(RE2::Latin1);
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(re2::StringPiece(pattern), options);
  if (!re->ok()) return nullptr;
  return std::unique_ptr<TMatcher>(new TMatcher(std::move(re)));
}

bool TMatcher::Search(std::string_view text, size_t from, TMatch* match) const {
  // `from` may equal the size, giving an empty tail, but a larger value makes substr throw.
  const std::string_view rest = text.substr(from);
  re2::StringPiece groups[2];
  if (!re_->Match(rest, 0, rest.size(), RE2::UNANCHORED, groups, 2)) return false;
  const auto offset = [&](const re2::StringPiece& p) {
    return from + static_cast<size_t>(p.data() - rest.data());
  };
  match->start = offset(groups[0]);
  match->end = match->start + groups[0].size();
  // kMarkPattern matches "! T" through its second alternative, so group 1 has no pointer to
  // subtract and becomes empty at the match start.
  if (groups[1].data() == nullptr) {
    match->group_start = match->group_end = match->start;
  } else {
    match->group_start = offset(groups[1]);
    match->group_end = match->group_start + groups[1].size();
  }
  return true;
}

}  // namespace kelvane::reference
