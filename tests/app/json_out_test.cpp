/*
 * Pins the exact text encodeJSON writes: single values against expected strings, the member order
 * of ordered_json, and that parsing the output and encoding it again changes nothing.
 */
#include "base/json_out.h"

#include <gtest/gtest.h>

using marovane::encodeJSON;
using marovane::json;
using marovane::ordered_json;

TEST(JsonOut, EncodesByTheReplyRules) {
  struct Case {
    json value;
    std::string want;
  } cases[] = {
      {json{{"success", true}}, R"({"success":true})"},
      {json{{"parent_path", "a"}, {"current_path", "b"}, {"items", json::array()}},
       R"({"current_path":"b","items":[],"parent_path":"a"})"},
      {json("<a href=\"x\">&</a>"), R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {json("line\u2028sep\u2029"), R"("line\u2028sep\u2029")"},
      {json(std::string("bad\xff\xfe" "ok")), R"("bad\ufffd\ufffdok")"},
      {json(std::string("\xe2\x82")), R"("\ufffd\ufffd")"},
      {json("Tiếng Việt"), "\"Tiếng Việt\""},
      {json(100.0), "100"},
      {json(0.0), "0"},
      {json(-0.0), "0"},
      {json(12.5), "12.5"},
      {json(0.1), "0.1"},
      {json(nullptr), "null"},
      {json::array(), "[]"},
      {json("tab\tnl\n\x01"), R"("tab\tnl\n\u0001")"},
      {json(int64_t{-9007199254740993}), "-9007199254740993"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeJSON(c.value), c.want) << c.want;
}

TEST(JsonOut, OrderedKeepsRecordOrder) {
  ordered_json j;
  j["id"] = "t1";
  j["direction"] = "download";
  j["progress_pct"] = 100.0;
  EXPECT_EQ(encodeJSON(j), R"({"id":"t1","direction":"download","progress_pct":100})");
}

// What the encoder writes, read back and written again, gives the same bytes
// (files are compared byte for byte to decide whether to save).
TEST(JsonOut, ReadingBackAndEncodingAgainKeepsTheBytes) {
  // The large numbers sit where the type can change on reading back: 9223372036854775808.0 is
  // 2^63, one past int64_t, and 18446744073709551616.0 is 2^64, one past uint64_t.
  for (const char* text : {R"({"a":-0.0,"b":[1e300,-1.5e-300,9223372036854775808.0,18446744073709551616.0]})",
                           R"(["\u0000\ud83d\ude00\u2028<&>",-9223372036854775808,18446744073709551615])"}) {
    std::string once = encodeJSON(json::parse(text));
    EXPECT_EQ(encodeJSON(json::parse(once)), once) << text;
    // The keys in once are already sorted, so ordered_json, which keeps the order it reads, must
    // match too.
    EXPECT_EQ(encodeJSON(ordered_json::parse(once)), once) << text;
  }
}
