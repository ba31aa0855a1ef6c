// The page's GBK converter (gbk_iconv.cc) as the list editor needs it: GBK
// lists are shown and written as the window shows and writes them.
#ifndef KELVANE_WEB_GBK_ICONV_H_
#define KELVANE_WEB_GBK_ICONV_H_

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::web {

// `bytes` read as GBK, in UTF-8; none unless every byte is GBK and the
// characters are written back as exactly these bytes.
std::optional<std::string> GbkText(std::string_view bytes);

// The UTF-8 `text` in GBK; none for a character GBK has no bytes for.
std::optional<std::string> GbkBytes(std::string_view text);

// The length of the UTF-8 `text` in UTF-16 units, as the editor counts it.
size_t Utf16Length(std::string_view text);

}  // namespace kelvane::web

#endif  // KELVANE_WEB_GBK_ICONV_H_
