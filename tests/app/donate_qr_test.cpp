// The support dialog's QR image, decoded by zbar as a banking app would read
// it: a VietQR transfer to this build's bank account.
#include <cstdio>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "server/ui_files.h"
#include "support/test_support.h"

using testing_support::RunningBinary;
using testing_support::TempDir;

namespace {

std::optional<std::string> uiFile(std::string_view name) {
  for (const auto& f : marovane::uiFiles())
    if (f.name == name) return std::string(f.data);
  return std::nullopt;
}

std::string decodeQR(const std::string& pngPath) {
  std::string out;
  // zbar prints the symbol's text and a newline; diagnostics go to stderr.
  FILE* p = popen(("zbarimg --raw -q '" + pngPath + "' 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// ID, two-digit length, value; the values of one level by ID. Empty when the
// text is not a well-formed sequence.
std::map<std::string, std::string> tlv(const std::string& text) {
  std::map<std::string, std::string> fields;
  size_t i = 0;
  while (i < text.size()) {
    if (i + 4 > text.size()) return {};
    const std::string id = text.substr(i, 2);
    const size_t len = std::stoul(text.substr(i + 2, 2));
    if (i + 4 + len > text.size() || fields.count(id)) return {};
    fields[id] = text.substr(i + 4, len);
    i += 4 + len;
  }
  return fields;
}

uint16_t crc16CcittFalse(std::string_view bytes) {
  uint16_t crc = 0xFFFF;
  for (unsigned char c : bytes) {
    crc ^= static_cast<uint16_t>(c << 8);
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

TEST(DonateQR, CrcMatchesTheCatalogueCheckValue) {
  // The check value of CRC-16/CCITT-FALSE, so the payload check below is the right CRC.
  EXPECT_EQ(crc16CcittFalse("123456789"), 0x29B1);
}

TEST(DonateQR, ImageDecodesToAVietQRTransferToTheBuildAccount) {
  if (!MAROVANE_TEST_SUPPORT) GTEST_SKIP() << "built without bank values";
  const auto png = uiFile("donate-qr.png");
  ASSERT_TRUE(png);
  TempDir dir;
  dir.write("qr.png", *png);
  const std::string payload = decodeQR(dir.file("qr.png"));
  ASSERT_FALSE(payload.empty()) << "zbarimg found no QR code";

  auto root = tlv(payload);
  ASSERT_FALSE(root.empty()) << payload;
  EXPECT_EQ(root["00"], "01");   // payload format indicator
  EXPECT_EQ(root["01"], "11");   // static: the payer types the amount
  EXPECT_EQ(root["53"], "704");  // dong
  EXPECT_EQ(root["58"], "VN");
  EXPECT_EQ(root.count("54"), 0u);
  auto napas = tlv(root["38"]);
  EXPECT_EQ(napas["00"], "A000000727");
  EXPECT_EQ(napas["02"], "QRIBFTTA");
  auto beneficiary = tlv(napas["01"]);
  EXPECT_EQ(beneficiary["00"], MAROVANE_TEST_BANK_BIN);
  EXPECT_EQ(beneficiary["01"], MAROVANE_TEST_BANK_ACCOUNT);

  // The CRC is last and covers everything before it, "6304" included.
  ASSERT_GE(payload.size(), 8u);
  EXPECT_EQ(payload.substr(payload.size() - 8, 4), "6304");
  char want[5];
  std::snprintf(want, sizeof want, "%04X", crc16CcittFalse(std::string_view(payload).substr(0, payload.size() - 4)));
  EXPECT_EQ(root["63"], want);
}

TEST(DonateQR, ServedAsAnImageWithoutLastModified) {
  TempDir home;
  RunningBinary bin({}, home.path());
  ASSERT_TRUE(bin.started()) << bin.log();
  httplib::Client c = testing_support::pageClient(bin.port());
  auto png = c.Get("/donate-qr.png");
  ASSERT_TRUE(png);
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  if (!MAROVANE_TEST_SUPPORT) {
    EXPECT_EQ(png->status, 404);
    EXPECT_EQ(page->body.find("btnCoffee\""), std::string::npos);
    return;
  }
  EXPECT_EQ(png->status, 200);
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  EXPECT_FALSE(png->has_header("Last-Modified"));
  EXPECT_EQ(png->body, *uiFile("donate-qr.png"));
  EXPECT_NE(page->body.find("id=\"btnCoffee\""), std::string::npos);
}

}  // namespace
