#!/usr/bin/env python3
# Writes the short text that goes into the page's zip, in English and in
# Simplified Chinese, for people who get the zip alone: UTF-8 with a
# byte-order mark and CR LF, which every Windows Notepad reads. The Chinese
# is kept as escapes so that the sources stay ASCII.
#   readme.py VERSION OUT
import sys

ENGLISH = """Kelvane @VERSION@ in your browser

1. Unzip this file (Windows: right-click it, "Extract All..."; macOS:
   double-click it).
2. In the folder it makes, open index.html in a current browser (Chrome,
   Edge, Firefox or Safari). Nothing needs to be installed and the page
   works offline: your texts never leave this computer.
3. Choose texts (Choose Text(s)) or a folder (Choose Folder) and press
   "Segment Now!". The results are downloaded into the browser's downloads
   folder: one text's as "NAME.seg", more texts' in kelvane-results.zip.
   In Chrome and Edge, with texts from "Choose Folder", they are written
   into that folder instead, beside the texts, once you allow it. After a
   run the page says where the results went.
"""

CHINESE = ("Kelvane @VERSION@ \u2014 \u6d4f\u89c8\u5668\u7248\n"
           "\n"
           "1. \u89e3\u538b\u6b64\u6587\u4ef6\uff08Windows\uff1a\u53f3\u952e\u70b9\u51fb\uff0c\u9009\u62e9\u201c\u5168\u90e8\u89e3\u538b\u7f29...\u201d\uff1bmacOS\uff1a\u53cc\u51fb\uff09\u3002\n"
           "2. \u5728\u89e3\u538b\u51fa\u7684\u6587\u4ef6\u5939\u4e2d\uff0c\u7528\u8f83\u65b0\u7684\u6d4f\u89c8\u5668\uff08Chrome\u3001Edge\u3001Firefox \u6216 Safari\uff09\n"
           "   \u6253\u5f00 index.html\u3002\u65e0\u9700\u5b89\u88c5\uff0c\u79bb\u7ebf\u53ef\u7528\uff1a\u60a8\u7684\u6587\u672c\u4e0d\u4f1a\u79bb\u5f00\u8fd9\u53f0\u7535\u8111\u3002\n"
           "3. \u9009\u62e9\u6587\u672c\uff08Choose Text(s)\uff09\u6216\u6587\u4ef6\u5939\uff08Choose Folder\uff09\uff0c\u7136\u540e\u70b9\u51fb\n"
           "   \u201cSegment Now!\u201d\u3002\u7ed3\u679c\u4e0b\u8f7d\u5230\u6d4f\u89c8\u5668\u7684\u4e0b\u8f7d\u6587\u4ef6\u5939\uff1a\u4e00\u4e2a\u6587\u672c\u7684\u7ed3\u679c\u4e3a\n"
           "   \u201c\u6587\u4ef6\u540d.seg\u201d\uff0c\u591a\u4e2a\u6587\u672c\u7684\u7ed3\u679c\u5728 kelvane-results.zip \u4e2d\u3002\u5728 Chrome \u548c\n"
           "   Edge \u4e2d\uff0c\u6587\u672c\u6765\u81ea\u201cChoose Folder\u201d\u65f6\uff0c\u7ecf\u60a8\u5141\u8bb8\uff0c\u7ed3\u679c\u76f4\u63a5\u5199\u5165\u8be5\u6587\u4ef6\u5939\uff0c\n"
           "   \u653e\u5728\u6587\u672c\u65c1\u8fb9\u3002\u8fd0\u884c\u7ed3\u675f\u540e\uff0c\u9875\u9762\u4f1a\u8bf4\u660e\u7ed3\u679c\u7684\u53bb\u5904\u3002\n"
           "")


def main():
    version, out = sys.argv[1], sys.argv[2]
    text = (ENGLISH + "\n\n" + CHINESE).replace("@VERSION@", version)
    with open(out, "wb") as f:
        f.write(b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main()
