/*
 * Compiles a pattern once into an RE2 that Matches() then searches with; a refused pattern throws
 * from the constructor, so no filter is left holding it.
 */
#include "engine/path_filter.h"

#include <re2/re2.h>

#include <stdexcept>
#include <utility>

namespace kelvane {

TPathFilter::TPathFilter(std::string_view pattern) {
  RE2::Options options;  // UTF-8
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  regex_ = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!regex_->ok()) throw std::invalid_argument(regex_->error());
}

// Defaulted here, where RE2 is a complete type, because unique_ptr must be able to delete it.
TPathFilter::~TPathFilter() = default;
TPathFilter::TPathFilter(TPathFilter&&) noexcept = default;
TPathFilter& TPathFilter::operator=(TPathFilter&&) noexcept = default;

bool TPathFilter::Matches(std::string_view path) const {
  return RE2::PartialMatch(re2::StringPiece(path.data(), path.size()), *regex_);
}

}  // namespace kelvane
