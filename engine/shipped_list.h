// The abbreviation list that comes with Kelvane, for runs that name none:
// kelvane-seg without -a and ./abbrev.ini, and the module's Segmenter().
#ifndef KELVANE_ENGINE_SHIPPED_LIST_H_
#define KELVANE_ENGINE_SHIPPED_LIST_H_

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

// The shipped list's path, found from `binary`, the file of the program or
// module that asks: share/kelvane/abbrev.ini under the first of `ups`
// (each such as "../", from the binary's folder to a prefix) that holds
// it. An install under any prefix and the build folder both lay it out so.
// None when no such file is found.
std::optional<std::string> ShippedListPath(std::string_view binary,
                                           std::initializer_list<std::string_view> ups);

// The running program's own file, from /proc/self/exe; empty if unknown.
std::string ThisProgram();

}  // namespace kelvane

#endif  // KELVANE_ENGINE_SHIPPED_LIST_H_
