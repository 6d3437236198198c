// hbsql's characters between a UTF-8 terminal and the client's one-byte
// strings: the server reads a statement's text as ISO 8859-1, one byte a
// character, and answers in it.
#pragma once

#include <string>

namespace hbsql {

// `utf8` as ISO 8859-1 in *out: true; false, with `*refused` naming the
// first character that set cannot hold (or the bytes that are no UTF-8),
// when there is one, nothing being sent in its place. A national literal
// N'...' holding such a character (up to U+FFFF) is written as a Unicode
// literal U&'...' with the character as its escape, which the server
// reads into its national set.
bool Utf8ToLatin1(const std::string& utf8, std::string* out, std::string* refused);

// Standard input and output speak UTF-8 (the locale's character set).
bool TerminalIsUtf8();

}  // namespace hbsql
