#!/usr/bin/python3
# Writes the GBK to UTF-8 mapping of this system's glibc iconv as a C++
# header (gbk_iconv.cc): `gbk_table.py OUT.h`. kelvane-seg converts with
# glibc's iconv, so the page converts with the same table.
import ctypes
import sys

libc = ctypes.CDLL("libc.so.6", use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
_ptr, _size = ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)
libc.iconv.argtypes = [ctypes.c_void_p, _ptr, _size, _ptr, _size]
cd = libc.iconv_open(b"UTF-8", b"GBK")
if cd == ctypes.c_void_p(-1).value:
    sys.exit("gbk_table.py: this system's iconv has no GBK converter")


def code_point(data):
    """The one character `data` converts to as a whole, or 0."""
    libc.iconv(cd, None, None, None, None)
    src = ctypes.create_string_buffer(data, len(data))
    dst = ctypes.create_string_buffer(16)
    src_p, dst_p = ctypes.cast(src, ctypes.c_char_p), ctypes.cast(dst, ctypes.c_char_p)
    src_left, dst_left = ctypes.c_size_t(len(data)), ctypes.c_size_t(16)
    r = libc.iconv(cd, ctypes.byref(src_p), ctypes.byref(src_left), ctypes.byref(dst_p),
                   ctypes.byref(dst_left))
    if r == ctypes.c_size_t(-1).value or src_left.value != 0:
        return 0
    text = dst.raw[:16 - dst_left.value].decode("utf-8")
    if len(text) != 1 or ord(text) > 0xFFFF:
        sys.exit(f"gbk_table.py: {data.hex()} is not one character of the BMP")
    return ord(text)


single = [code_point(bytes([b])) if not 0x81 <= b <= 0xFE else 0 for b in range(0x80, 0x100)]
if any(code_point(bytes([lead, trail])) for lead in range(0x81, 0xFF) for trail in range(0x40)):
    sys.exit("gbk_table.py: a second byte below 0x40 converts; the table leaves them out")
pairs = [code_point(bytes([lead, trail])) for lead in range(0x81, 0xFF) for trail in range(0x40, 0x100)]


def rows(values):
    return ",\n".join("  " + ", ".join(f"0x{v:04X}" for v in values[i:i + 12])
                      for i in range(0, len(values), 12))


with open(sys.argv[1], "w") as out:
    out.write("// Made by web/gbk_table.py from glibc's GBK converter; 0 is no character.\n")
    out.write("// Bytes 0x80 to 0xFF that stand alone:\n")
    out.write(f"constexpr char16_t kGbkSingle[128] = {{\n{rows(single)}}};\n")
    out.write("// Lead byte 0x81 to 0xFE, then second byte 0x40 to 0xFF:\n")
    out.write(f"constexpr char16_t kGbkPairs[126 * 192] = {{\n{rows(pairs)}}};\n")
