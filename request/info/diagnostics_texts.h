// Diagnostics as ready-made text: the records of the session's last request
// with their message lines (code 46, DSDiagText) and the message of one
// return code (code 53, DSDiagInfo); and the message text the records
// request (code 100) gives, a code's lines with its substitution values in
// their "<%>" places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The separator byte between the lines of a diagnostics text.
inline constexpr char DIAG_LINE_SEPARATOR = '\xFF';
// The lines of a record's text: nine blanks, then at most 70 characters.
inline constexpr int32_t DIAG_LINE_INDENT = 9;
inline constexpr int32_t DIAG_LINE_CUT = 70;

// The severity word of a severity 1 to 6 ("message ", "warning ", "error ",
// "fatal error ", "internal error ", "code "); anything else counts as 6.
std::string DiagSeverityWord(int32_t severity);

// The values of a substitution text as a diagnostics record keeps it (its
// item letters dropped): the parts between the separator bytes.
std::vector<std::string> DiagSubstitutionValues(const std::string& text);

// `line` with each "<%>" replaced by values[*next], *next advanced; a
// "<%>" without a value left is kept.
std::string DiagFillLine(const std::string& line, const std::vector<std::string>& values,
                         size_t* next);

// The message lines of `code` from the thread's message statement, each
// without its trailing blanks. 0, or the statement's negative status.
int32_t DiagMessageLines(int32_t* base, int32_t code, std::vector<std::string>* lines);

// Code 46. `block` is the request from word 1 (block[k - 1] word k),
// `words` long: word 3 the channel in, the status out; word 4 the session;
// word 5 a statement of the session or 0; word 6 the used length out, word
// 7 where the text area begins (4 x records + 4), word 8 the capacity, all
// counted from word 6; from word 9 four words per record (return code,
// second code, the end of its text in bytes, severity), then the texts.
// A record's second code is its position word (the character position of
// a compiler's condition); a -14042 record's first line ends with ":"
// and six blanks before it.
void DSDiagText(int32_t* base, int32_t* block, int32_t words);

// Code 53. Word 4 the session, 5 the return code, 6 and 7 the arguments of
// the severity and the message statement; word 8 out the reply's data
// words, 10 in the capacity (from word 8); words 11 to 15 out the code, -1,
// the text length, the severity, -1; the text from word 16.
void DSDiagInfo(int32_t* base, int32_t* block, int32_t words);
