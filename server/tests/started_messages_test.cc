// The message statements over a created database, as GET DIAGNOSTICS and the
// diagnostics request read them: each code's message text is its catalog
// lines in order, each once (the run for the line past the last delivers no
// row and ends the text), and a code the catalog has no row for gives no
// text and the severity statement's null columns, not an earlier code's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_gen.h"
#include "client/messages.h"
#include "interp/message_statements.h"
#include "request/info/diagnostics_texts.h"
#include "server/testing/started_database.h"

namespace {

class StartedMessagesTest : public StartedDatabaseTest {
 protected:
  std::string Text(int32_t code) {
    char out[2000];
    int32_t length = 0;
    interp::MessageText(base_, code, out, sizeof out, &length);
    return std::string(out, static_cast<size_t>(length));
  }
  // The text the lines make: each without its trailing blanks, a blank
  // before a later line that does not begin with one.
  static std::string Joined(const CatalogMessage& m) {
    std::string text;
    for (int32_t k = 0; k < m.line_count; ++k) {
      std::string line = m.lines[k];
      line.erase(line.find_last_not_of(' ') + 1);
      if (k > 0 && !line.empty() && line[0] != ' ') text += ' ';
      text += line;
    }
    return text;
  }
};

TEST_F(StartedMessagesTest, EachCodeGivesItsLinesOnceAndAnUnknownCodeNothing) {
  int32_t checked = 0, multiline = 0;
  for (const CatalogMessage* m = kCatalogMessages; m != kCatalogMessages + kCatalogMessageCount;
       ++m) {
    // The message text asks source 1; -18009 is always the kernel's own.
    if (m->source != 1 || m->number == -18009) continue;
    EXPECT_EQ(Text(m->number), Joined(*m)) << m->number;
    char banner[26], text[40];
    int32_t severity = -1;
    int32_t block[4] = {0, 1, m->number, 0};
    interp::DSMosSeverity(base_, block, banner, text, &severity);
    EXPECT_EQ(block[0], 0) << m->number;
    EXPECT_EQ(severity, m->severity) << m->number;
    ++checked;
    if (m->line_count > 1) ++multiline;
    // A code without a row after each known one: nothing of the last.
    EXPECT_EQ(Text(-12345), "") << "after " << m->number;
    int32_t unknown[4] = {0, 1, -12345, 0};
    interp::DSMosSeverity(base_, unknown, banner, text, &severity);
    EXPECT_EQ(unknown[0], 0);
    EXPECT_EQ(std::string(banner, 9), "ZAVOR/?? ") << "after " << m->number;
    EXPECT_EQ(severity, 0) << "after " << m->number;
    EXPECT_EQ(std::string(text, 40), std::string(40, ' ')) << "after " << m->number;
  }
  EXPECT_GT(checked, 10);
  EXPECT_GT(multiline, 0);
}

// The diagnostics requests' lines of a code and GET DIAGNOSTICS' text are
// one message: each catalog code's lines, and the kernel's own two lines
// of -18009 (the requests asked with an argument the kernel's texts
// refuse, so that -18009 had no lines there).
TEST_F(StartedMessagesTest, TheRequestsLinesAreTheMessageText) {
  for (const CatalogMessage* m = kCatalogMessages; m != kCatalogMessages + kCatalogMessageCount;
       ++m) {
    if (m->source != 1) continue;
    std::vector<std::string> lines;
    ASSERT_EQ(DiagMessageLines(base_, m->number, &lines), 0) << m->number;
    std::string text;
    for (const std::string& line : lines) {
      if (!text.empty() && !line.empty() && line[0] != ' ') text += ' ';
      text += line;
    }
    EXPECT_EQ(text, Text(m->number)) << m->number;
    EXPECT_EQ(lines.size(), static_cast<size_t>(m->line_count)) << m->number;
  }
  std::vector<std::string> lines;
  ASSERT_EQ(DiagMessageLines(base_, -18009, &lines), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"Embedded SQL and ZAVOR/DB versions are incompatible,",
                                             "please preprocess source code"}));
}

// A code has one text: the client's own text of each code the catalog
// holds lines for is the text the server's message statement gives, so a
// client shows a code alike whether it asks the server or not.
TEST_F(StartedMessagesTest, TheClientsTextOfACatalogCodeIsTheServersText) {
  int32_t checked = 0;
  for (const CatalogMessage* m = kCatalogMessages; m != kCatalogMessages + kCatalogMessageCount;
       ++m) {
    if (m->source != 1) continue;
    EXPECT_EQ(client::MessageTemplate(m->number), Joined(*m)) << m->number;
    if (m->number != -18009) {
      EXPECT_EQ(client::MessageTemplate(m->number), Text(m->number)) << m->number;
    }
    ++checked;
  }
  EXPECT_GE(checked, 62);
}

}  // namespace
