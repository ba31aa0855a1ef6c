// Text shown in the window and the bytes the engine reads, in one of the
// engine's encodings. Only for showing and typing text: segmenting stays
// with the engine, on bytes.
#ifndef KELVANE_UI_TEXT_CODEC_H_
#define KELVANE_UI_TEXT_CODEC_H_

#include <QByteArray>
#include <QString>
#include <optional>

#include "engine/encoding.h"

namespace kelvane {

// `bytes` read in `encoding` (kAuto decides on `bytes` as a run would).
// Bytes that do not decode become U+FFFD.
QString DecodeText(const QByteArray& bytes, TEncoding encoding);

// `text` as bytes in `encoding`; kAuto gives UTF-8, which it reads back as
// UTF-8. Characters GBK lacks become "?".
QByteArray EncodeText(const QString& text, TEncoding encoding);

// Whether `bytes` are valid UTF-8 (Qt reads names so, and leaves out of
// its folder lists a name that is not).
bool IsUtf8(const QByteArray& bytes);

// `bytes` read as GBK when every byte belongs to a GBK character and the
// characters give back the same bytes; nothing otherwise.
std::optional<QString> DecodeGbkExactly(const QByteArray& bytes);

// A file name, or a message naming files, as the window shows it: bytes
// that are not UTF-8, such as a name from a Chinese Windows archive, read
// as GBK where they decode and encode back exactly, else as before (each
// bad byte a U+FFFD). Decided a word at a time, between ASCII bytes below
// "@", which no GBK or multi-byte UTF-8 character holds, so that a GBK
// name in a UTF-8 folder, or a GBK reason in an English message, reads
// right. Only for showing: file operations keep the bytes.
QString ShownText(const QByteArray& bytes);

// Has the C library give its messages (the reasons of strerror) in UTF-8
// from now on, whatever the locale's own encoding: under zh_CN.GBK they
// come in GBK, which the window, showing UTF-8, would garble. For the
// whole process.
void SystemMessagesInUtf8();

// `text` as bytes in `encoding` (kGbk or kUtf8) when every character has a
// form there; nothing otherwise.
std::optional<QByteArray> EncodeExactly(const QString& text, TEncoding encoding);

}  // namespace kelvane

#endif  // KELVANE_UI_TEXT_CODEC_H_
