// Values in the server's storage forms: each type's item length, values
// written and read back, nulls, and values an item cannot hold.
#include "client/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/codec.h"

namespace {

using client::ItemType;
using client::Value;

TEST(ClientValues, ItemLengthsFollowTheTypesStorageRule) {
  struct Case {
    int32_t code, length, bytes;
  } cases[] = {
      {client::kClientChar, 10, 11},
      // A varying string: its value, then the length in use (the digits of
      // its greatest length as a packed decimal).
      {client::kClientVarchar, 1, 2 + 2},
      {client::kClientVarchar, 20, 21 + 3},
      {client::kClientNcharVarying, 100, 301 + 3},
      {client::kClientBinary, 4, 5},
      {client::kClientNchar, 5, 16},
      {client::kClientInteger, 10, 7},
      {client::kClientDecimal, 15, 9},
      {client::kClientFloat, 15, 9},
      {client::kClientDate, 8, 6},
      // A large object: its locator, the identifier and the length in the
      // digits of the greatest length.
      {client::kClientBlob, 100, 12 + 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client::ItemBytes({c.code, false, c.length, 0}), c.bytes) << c.code;
  }
}

// A national character past Latin-1 reads as '?' in the value's text and
// as itself in its UTF-8 form; a value without one has no such form.
TEST(ClientValues, NationalCharactersPastLatin1KeepTheirUtf8Form) {
  const ItemType national{client::kClientNchar, true, 4, 0};
  std::vector<uint8_t> item(static_cast<size_t>(client::ItemBytes(national)), 0);
  const uint32_t points[] = {'5', 0x20AC, 0xFC, ' '};
  for (size_t i = 0; i < 4; ++i) {
    item[1 + 3 * i] = static_cast<uint8_t>(points[i] >> 16);
    item[2 + 3 * i] = static_cast<uint8_t>(points[i] >> 8);
    item[3 + 3 * i] = static_cast<uint8_t>(points[i]);
  }
  const Value wide = client::DecodeItem(national, item.data());
  EXPECT_EQ(wide.text(), "5?\xFC");
  EXPECT_EQ(wide.wide_utf8(), "5\xE2\x82\xAC\xC3\xBC");
  item[2 + 3] = 0;  // U+00AC
  const Value narrow = client::DecodeItem(national, item.data());
  EXPECT_EQ(narrow.text(), "5\xAC\xFC");
  EXPECT_EQ(narrow.wide_utf8(), "");
}

TEST(ClientValues, ValuesComeBackAsWritten) {
  const ItemType integer{client::kClientInteger, true, 10, 0};
  const ItemType decimal{client::kClientDecimal, true, 9, 2};
  const ItemType real{client::kClientFloat, true, 15, 0};
  const ItemType chars{client::kClientChar, true, 6, 0};
  const ItemType national{client::kClientNchar, true, 3, 0};
  const ItemType varying{client::kClientVarchar, true, 12, 0};
  struct Case {
    ItemType type;
    Value in, out;
  } cases[] = {
      {integer, Value::Integer(0), Value::Integer(0)},
      {integer, Value::Integer(-2147483647), Value::Integer(-2147483647)},
      {integer, Value::Integer(1234567890), Value::Integer(1234567890)},
      {integer, Value::Text("  42 "), Value::Integer(42)},
      {integer, Value::Null(), Value::Null()},
      {decimal, Value::Decimal("-12.50"), Value::Decimal("-12.50")},
      {decimal, Value::Integer(7), Value::Decimal("7.00")},
      {decimal, Value::Decimal("0.01"), Value::Decimal("0.01")},
      {real, Value::Real(0.5), Value::Real(0.5)},
      {real, Value::Real(-1.25e10), Value::Real(-1.25e10)},
      {chars, Value::Text("abc"), Value::Text("abc")},
      {chars, Value::Text(""), Value::Text("")},
      {chars, Value::Text("sixsix"), Value::Text("sixsix")},
      {chars, Value::Null(), Value::Null()},
      {chars, Value::Integer(15), Value::Text("15")},
      {national, Value::Text("\xe4x"), Value::Text("\xe4x")},
      // A varying string keeps its own trailing blanks.
      {varying, Value::Text("ab  "), Value::Text("ab  ")},
      {varying, Value::Text(""), Value::Text("")},
      {varying, Value::Null(), Value::Null()},
      {{client::kClientNcharVarying, true, 4, 0}, Value::Text("x "), Value::Text("x ")},
  };
  // Dates, times and intervals by their text.
  const ItemType date{client::kClientDate, true, 8, 0};
  const ItemType time{client::kClientTime, true, 6, 0};
  const ItemType stamp{client::kClientTimestamp, true, 20, 6};
  const ItemType days{17, true, 7, 6};  // INTERVAL DAY
  const Case datetimes[] = {
      {date, Value::Text("2024-02-29"), Value::Text("2024-02-29")},
      {date, Value::Null(), Value::Null()},
      {time, Value::Text("23:59:01"), Value::Text("23:59:01")},
      {stamp, Value::Text("2024-02-29 12:34:56.123456"), Value::Text("2024-02-29 12:34:56.123456")},
      {days, Value::Text("3"), Value::Text("3")},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(datetimes), std::end(datetimes));
  for (const Case& c : all) {
    SCOPED_TRACE(c.in.ToString() + " as type " + std::to_string(c.type.code));
    std::vector<uint8_t> item(static_cast<size_t>(client::ItemBytes(c.type)), 0xAB);
    ASSERT_EQ(client::EncodeItem(c.type, c.in, item.data()), 0);
    EXPECT_EQ(client::DecodeItem(c.type, item.data()), c.out);
  }
  // Storage forms the server reads: the indicator, then blanks.
  std::vector<uint8_t> item(7);
  ASSERT_EQ(client::EncodeItem(chars, Value::Text("ab"), item.data()), 0);
  EXPECT_EQ(item, (std::vector<uint8_t>{0, 'a', 'b', ' ', ' ', ' ', ' '}));
  ASSERT_EQ(client::EncodeItem(chars, Value::Null(), item.data()), 0);
  EXPECT_EQ(item[0], 255);
}

// Exact numbers of every precision read back as their own text, the model
// they were written from (and PostgreSQL's text of a NUMERIC of the same
// precision and scale): a whole number as its digits alone, also past 64
// bits, where it is no integer any more; a fraction with the type's digits
// after the point.
TEST(ClientValues, ExactNumbersOfEveryPrecisionReadBackAsTheirText) {
  for (int32_t p = 1; p <= 45; ++p) {
    const std::string nines(static_cast<size_t>(p), '9');
    const std::string power = "1" + std::string(static_cast<size_t>(p - 1), '0');
    std::vector<std::pair<ItemType, std::string>> cases;
    for (int32_t code : {client::kClientDecimal, client::kClientInteger}) {
      for (const std::string& text : {nines, "-" + nines, power, "-" + power, std::string("0")})
        cases.push_back({{code, true, p, 0}, text});
    }
    for (int32_t s = 1; s <= p; ++s) {
      const std::string whole = p > s ? nines.substr(0, size_t(p - s)) : "0";
      const std::string fraction = nines.substr(0, size_t(s));
      cases.push_back({{client::kClientDecimal, true, p, s}, whole + "." + fraction});
      cases.push_back({{client::kClientDecimal, true, p, s}, "-" + whole + "." + fraction});
      const std::string zeros(size_t(s - 1), '0');
      cases.push_back({{client::kClientDecimal, true, p, s}, "-0." + zeros + "1"});
    }
    for (const auto& [type, text] : cases) {
      SCOPED_TRACE(text + " as type " + std::to_string(type.code) + "(" + std::to_string(p) + "," +
                   std::to_string(type.scale) + ")");
      std::vector<uint8_t> item(static_cast<size_t>(client::ItemBytes(type)), 0xAB);
      ASSERT_EQ(client::EncodeItem(type, Value::Decimal(text), item.data()), 0);
      EXPECT_EQ(client::DecodeItem(type, item.data()).ToString(), text);
    }
  }
}

// A value of a column of fraction digits reads with exactly that many, as
// PostgreSQL writes a NUMERIC(p,s): a whole number too, at every
// magnitude, within 64 bits and past them alike; the text never ends in
// its point.
TEST(ClientValues, AWholeNumberReadsWithItsColumnsFractionDigits) {
  for (int32_t p = 2; p <= 45; ++p) {
    for (int32_t s = 1; s < p; ++s) {
      const ItemType type{client::kClientDecimal, true, p, s};
      const size_t w = static_cast<size_t>(p - s);
      const std::string nines(w, '9');
      const std::string power = "1" + std::string(w - 1, '0');
      const std::string zeros(static_cast<size_t>(s), '0');
      const struct {
        std::string in, out;
      } cases[] = {
          {nines, nines + "." + zeros},
          {"-" + power, "-" + power + "." + zeros},
          {power + "." + zeros, power + "." + zeros},
          {nines + ".5", nines + ".5" + std::string(static_cast<size_t>(s - 1), '0')},
          {"-0", "0." + zeros},
      };
      for (const auto& c : cases) {
        SCOPED_TRACE(c.in + " as DECIMAL(" + std::to_string(p) + "," + std::to_string(s) + ")");
        std::vector<uint8_t> item(static_cast<size_t>(client::ItemBytes(type)), 0xAB);
        ASSERT_EQ(client::EncodeItem(type, Value::Decimal(c.in), item.data()), 0);
        EXPECT_EQ(client::DecodeItem(type, item.data()).ToString(), c.out);
      }
    }
  }
}

TEST(ClientValues, ValuesAnItemCannotHoldAreRefused) {
  const ItemType integer{client::kClientInteger, true, 10, 0};
  const ItemType chars{client::kClientChar, true, 3, 0};
  struct Case {
    ItemType type;
    Value in;
  } cases[] = {
      {chars, Value::Text("four")},
      {integer, Value::Text("forty")},
      {integer, Value::Integer(int64_t{1} << 40)},
      {{client::kClientNchar, false, 1, 0}, Value::Text("ab")},
      {{client::kClientBlob, false, 10, 0}, Value::Text("x")},
      {{client::kClientDate, false, 8, 0}, Value::Text("2023-02-29")},
      {{client::kClientDate, false, 8, 0}, Value::Integer(20240101)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> item(static_cast<size_t>(client::ItemBytes(c.type)) + 1);
    EXPECT_EQ(client::EncodeItem(c.type, c.in, item.data()), ERR_VALUE_PARAMETER_CANNOT_HOLD)
        << c.in.ToString();
  }
}

TEST(ClientHandshake, ThePacketIsBigEndianWithTheNameBehindTenWords) {
  const std::vector<uint8_t> p = client::EncodeHandshake("DB", 8, 32, 5);
  ASSERT_EQ(p.size(), 42u);
  EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 8),
            (std::vector<uint8_t>{0, 0, 0, 42, 0xFF, 0xFF, 0xFF, 0xE0}));
  EXPECT_EQ(p[19], 32);
  EXPECT_EQ(p[35], 5);
  EXPECT_EQ(p[39], 2);
  EXPECT_EQ(p[40], 'D');
  client::HandshakeReply h;
  ASSERT_TRUE(client::DecodeHandshake(p, &h));
  EXPECT_EQ(h.name, "DB");
  // A length that is not the bytes', or a short packet, is no reply.
  std::vector<uint8_t> bad = p;
  bad.pop_back();
  EXPECT_FALSE(client::DecodeHandshake(bad, &h));
  EXPECT_FALSE(client::DecodeHandshake(std::vector<uint8_t>(p.begin(), p.begin() + 39), &h));
}

}  // namespace
