// Readable failure output for segment entries.
#ifndef KELVANE_TESTS_SUPPORT_ENTRY_PRINTER_H_
#define KELVANE_TESTS_SUPPORT_ENTRY_PRINTER_H_

#include <gtest/gtest.h>

#include <ostream>

#include "engine/result_writer.h"

namespace kelvane {

inline void PrintTo(const TSegmentEntry& e, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(e.Text) << ", " << e.ParaNo << "}";
}

}  // namespace kelvane

#endif  // KELVANE_TESTS_SUPPORT_ENTRY_PRINTER_H_
