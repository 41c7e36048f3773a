// The demo Drive's sample tree. Every byte comes from a recipe (kind, seed,
// size), so nothing large is stored and every start gives the same Drive.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fake/demo_drive.h"

namespace fake::demo {
namespace {

// Builds the demo Drive in memory and makes its files' bytes from recipes. seedSampleDrive holds
// the service's mutex while a Builder adds entries one by one; for a file it hashes the path into
// a seed, draws a size and hands the recipe to generateContent. That function parses the recipe
// and runs the generator for its kind, and a later start calls it with the same recipe. A change
// to a generator, to the word list or to the order of draws therefore changes the sample files of
// Drives already saved, which keep only the recipe.
const char* kFolderType = "application/vnd.google-apps.folder";

struct Rng {
  uint64_t s;
  uint64_t next() {  // splitmix64
    uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Both ends are included: between(6, 16) is 6 plus next() % 11. lo must not be above hi, and the
  // full size_t range would make the divisor 0.
  size_t between(size_t lo, size_t hi) { return lo + static_cast<size_t>(next() % (hi - lo + 1)); }
  const char* pick(const std::vector<const char*>& v) { return v[next() % v.size()]; }
};

// Works on raw bytes, so the same letters encoded differently give another seed. std::hash would
// not do, as its values may differ between library implementations while these seeds are kept in
// saved recipes.
uint64_t hashOf(const std::string& s) {  // FNV-1a
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// pick takes a draw modulo the number of words, 32 here, so adding or removing one changes most of
// the generated text, not just one word.
const std::vector<const char*> kWords = {
    "dự án", "báo cáo", "kế hoạch", "khách hàng", "tiến độ", "ngân sách", "thiết kế", "hợp đồng",
    "nhóm", "tháng", "quý", "doanh thu", "chi phí", "mục tiêu", "đánh giá", "thị trường",
    "sản phẩm", "phát hành", "kiểm thử", "tài liệu", "cuộc họp", "đề xuất", "phê duyệt", "hạn chót",
    "Hà Nội", "Đà Nẵng", "Sài Gòn", "cập nhật", "hoàn thành", "bổ sung", "số liệu", "ghi chú"};

// size is a lower bound: whole lines are added until it is reached, so the text can run past it by
// part of a line. A size of 0 gives an empty text.
std::string prose(Rng& r, size_t size) {
  std::string out;
  while (out.size() < size) {
    std::string line;
    size_t n = r.between(6, 16);
    for (size_t i = 0; i < n; ++i) line += std::string(i ? " " : "") + r.pick(kWords);
    // Raises the first byte only. In the C locale "dự án" becomes "Dự án", while "đánh giá", which
    // starts with a multi-byte letter, keeps its bytes and stays valid UTF-8.
    line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    out += line + ".\n";
  }
  return out;
}

std::string table(Rng& r, size_t size) {
  std::string out = "Ngày,Hạng mục,Khu vực,Số lượng,Thành tiền (VNĐ)\n";
  const std::vector<const char*> places = {"Hà Nội", "Đà Nẵng", "Sài Gòn", "Cần Thơ", "Huế"};
  char row[160];
  while (out.size() < size) {
    // The amount is a draw followed by three literal zeros, so it runs from 10000 to 99999000.
    // Days stop at 28 because every month has that many.
    std::snprintf(row, sizeof row, "2026-%02zu-%02zu,%s,%s,%zu,%zu000\n", r.between(1, 12), r.between(1, 28),
                  r.pick(kWords), r.pick(places), r.between(1, 500), r.between(10, 99999));
    out += row;
  }
  return out;
}

std::string markdown(Rng& r, size_t size) {
  std::string out = "# " + std::string(r.pick(kWords)) + "\n\n";
  while (out.size() < size) out += "## " + std::string(r.pick(kWords)) + "\n\n" + prose(r, 300) + "\n";
  return out;
}

std::string code(Rng& r, size_t size) {
  std::string out = "// " + std::string(r.pick(kWords)) + "\n'use strict';\n\n";
  char line[200];
  for (int i = 0; out.size() < size; ++i) {
    std::snprintf(line, sizeof line, "export function buoc%d(x) {\n  return x * %zu + %zu; // %s\n}\n\n", i,
                  r.between(2, 99), r.between(0, 999), r.pick(kWords));
    out += line;
  }
  return out;
}

std::string jsonDoc(Rng& r, size_t size) {
  std::string out = "{\n  \"muc\": [\n";
  char line[200];
  for (int i = 0; out.size() < size; ++i) {
    std::snprintf(line, sizeof line, "    {\"id\": %d, \"ten\": \"%s\", \"gia_tri\": %zu},\n", i, r.pick(kWords),
                  r.between(0, 100000));
    out += line;
  }
  // Each generated row ends in a comma, so this last row without one makes the array valid JSON.
  // It is added after the size test, so the text exceeds size by at least this tail.
  out += "    {\"id\": -1, \"ten\": \"cuối\", \"gia_tri\": 0}\n  ]\n}\n";
  return out;
}

std::string svg(Rng& r, size_t size) {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\" viewBox=\"0 0 640 480\">\n";
  char shape[200];
  // 7 is the length of the closing tag with its newline, so the finished file reaches size with
  // the tag counted in.
  while (out.size() + 7 < size) {
    std::snprintf(shape, sizeof shape, "  <circle cx=\"%zu\" cy=\"%zu\" r=\"%zu\" fill=\"#%06zx\" opacity=\"0.6\"/>\n",
                  r.between(0, 640), r.between(0, 480), r.between(5, 120), r.between(0, 0xffffff));
    out += shape;
  }
  return out + "</svg>\n";
}

// A binary file: the type's leading bytes, then noise.
std::string binary(Rng& r, const std::string& kind, size_t size) {
  // Lengths are given by hand because some of these hold zero bytes, where a plain C string would
  // stop. The mp4 literal is split because the f of ftyp is a hexadecimal digit and would be read
  // as part of the escape before it.
  static const std::map<std::string, std::string> magic = {
      {"jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)},
      {"png", std::string("\x89PNG\r\n\x1a\n", 8)},
      {"pdf", "%PDF-1.7\n"},
      {"mp3", std::string("ID3\x04\x00\x00", 6)},
      {"mp4", std::string("\x00\x00\x00\x20" "ftypisom", 12)},
      {"zip", std::string("PK\x03\x04", 4)},
      {"office", std::string("PK\x03\x04\x14\x00\x06\x00", 8)},
  };
  auto it = magic.find(kind);
  std::string out = it != magic.end() ? it->second : std::string();
  size_t head = out.size();
  // Without this, a size below the leading bytes would make resize cut them off.
  if (size < head) size = head;
  out.resize(size);
  // Each draw gives eight bytes and the last copy is cut to what is left. A pdf of 100 bytes
  // starts its noise at 9, after the leading bytes, and the copy at 97 takes only 3.
  for (size_t i = head; i < size; i += 8) {
    uint64_t v = r.next();
    std::memcpy(out.data() + i, &v, std::min<size_t>(8, size - i));
  }
  // The end mark overwrites the last 6 bytes, so the size stays exact, and above 16 bytes it
  // cannot reach the 9 leading ones. Both percent signs are copied, as this is no printf format.
  if (kind == "pdf" && size > 16) std::memcpy(out.data() + size - 6, "%%EOF\n", 6);
  return out;
}

// Depends on the seed alone, not on the clock, and gives dates from 2024-01-01 to 2025-12-01. The
// seed is altered first because file() draws the size from the same hash, and both would otherwise
// use one sequence.
std::string modifiedTime(uint64_t seed) {
  // Days from 2024-01-01 onwards, to a civil date.
  Rng r{seed ^ 0x5bd1e995};
  // 19723 is 2024-01-01 in days since 1970. Adding 719468 moves the start of the count to
  // 0000-03-01, which puts a leap day at the end of its year. A draw of 0 gives z = 739191, hence
  // era 5 and doe 8706.
  int64_t z = 19723 + static_cast<int64_t>(r.between(0, 700)) + 719468;
  int64_t era = z / 146097, doe = z - era * 146097;
  // Takes the leap days out before dividing by 365: (8706 - 5 + 0 - 0) / 365 gives year 23 of the
  // era.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // The day of a year that starts on 1 March: 8706 - (8395 + 5 - 0) = 306. Then mp = 1532 / 153 =
  // 10, with March as 0.
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  // Back to a year that starts in January: d = 306 - 306 + 1 = 1 and m = 10 - 9 = 1. January and
  // February belong to the next civil year, so y = 23 + 2000 + 1 = 2024.
  int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
  char out[40];
  std::snprintf(out, sizeof out, "%04lld-%02lld-%02lldT%02zu:%02zu:%02zu.000Z", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), r.between(0, 23), r.between(0, 59),
                r.between(0, 59));
  return out;
}

struct Kind {
  const char* kind;
  const char* mime;
};

// Goes by the text from the last dot on, with its case kept: "ghi-chu-phat-hanh-0.1.md" finds
// ".md", while ".MD" would get the unknown type at the end.
Kind kindOf(const std::string& name) {
  static const std::map<std::string, Kind> byExt = {
      {".txt", {"text", "text/plain"}},
      {".md", {"md", "text/markdown"}},
      {".csv", {"csv", "text/csv"}},
      {".js", {"code", "text/javascript"}},
      {".css", {"code", "text/css"}},
      {".html", {"md", "text/html"}},
      {".json", {"json", "application/json"}},
      {".ipynb", {"json", "application/x-ipynb+json"}},
      {".svg", {"svg", "image/svg+xml"}},
      {".jpg", {"jpg", "image/jpeg"}},
      {".png", {"png", "image/png"}},
      {".pdf", {"pdf", "application/pdf"}},
      {".mp3", {"mp3", "audio/mpeg"}},
      {".mp4", {"mp4", "video/mp4"}},
      {".zip", {"zip", "application/zip"}},
      {".docx", {"office", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}},
      {".xlsx", {"office", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}},
      {".pptx", {"office", "application/vnd.openxmlformats-officedocument.presentationml.presentation"}},
  };
  size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    if (auto it = byExt.find(name.substr(dot)); it != byExt.end()) return it->second;
  return {"bin", "application/octet-stream"};
}

// Builds the tree; seeds come from each entry's path, so adding an entry
// changes no other entry's bytes.
struct Builder {
  // The methods write to this without locking, so g.mu must be held while a Builder is used.
  FakeGoogle& g;
  std::map<std::string, std::string> recipes;

  // path is text for the hash only and is not checked against parent, which alone decides where
  // the entry sits. Renaming or moving an entry therefore changes its time and, for a file, its
  // bytes.
  FakeFile entry(const std::string& name, const std::string& parent, const std::string& path) {
    FakeFile f;
    f.id = g.newID("demo");
    f.name = name;
    f.parents = {parent};
    f.modifiedTime = modifiedTime(hashOf(path + "/" + name));
    return f;
  }
  std::string folder(const std::string& name, const std::string& parent, const std::string& path,
                     bool shared = false) {
    FakeFile f = entry(name, parent, path);
    f.mimeType = kFolderType;
    f.hasSize = false;
    f.sharedWithMe = shared;
    f.ownedByMe = !shared;
    g.files[f.id] = f;
    return f.id;
  }
  std::string file(const std::string& name, const std::string& parent, const std::string& path, size_t lo,
                   size_t hi, bool canDownload = true, bool shared = false) {
    FakeFile f = entry(name, parent, path);
    uint64_t seed = hashOf(path + "/" + name);
    Kind k = kindOf(name);
    Rng r{seed};
    // The drawn size is written into the recipe, so changing lo or hi later affects newly seeded
    // Drives only. For the text kinds it is a target and not the exact length.
    const std::string recipe = std::string(k.kind) + ":" + std::to_string(seed) + ":" + std::to_string(r.between(lo, hi));
    bool ok = false;
    // ok needs no test here, since generateContent knows each kind that kindOf can return.
    f.content = generateContent(recipe, ok);
    f.mimeType = k.mime;
    f.canDownload = canDownload;
    f.sharedWithMe = shared;
    f.ownedByMe = !shared;
    recipes[f.id] = recipe;
    std::string id = f.id;
    g.files[id] = std::move(f);
    return id;
  }
  std::string shortcut(const std::string& name, const std::string& parent, const std::string& path,
                       const std::string& target) {
    FakeFile f = entry(name, parent, path);
    f.mimeType = kShortcutMime;
    f.hasSize = false;
    f.shortcutTarget = target;
    g.files[f.id] = f;
    return f.id;
  }
  std::string googleDoc(const std::string& name, const std::string& parent, const std::string& path,
                        const char* mime, bool shared = false) {
    FakeFile f = entry(name, parent, path);
    f.mimeType = mime;
    f.hasSize = false;
    f.sharedWithMe = shared;
    f.ownedByMe = !shared;
    g.files[f.id] = f;
    return f.id;
  }
  // pattern is a printf format and must take exactly one int. Numbers run from first to first +
  // count - 1, and since the finished name is hashed, each file gets its own seed and size.
  void series(const char* pattern, int count, const std::string& parent, const std::string& path, size_t lo,
              size_t hi, int first = 1) {
    char name[200];
    for (int i = first; i < first + count; ++i) {
      std::snprintf(name, sizeof name, pattern, i);
      file(name, parent, path, lo, hi);
    }
  }
};

const char* kDoc = "application/vnd.google-apps.document";
const char* kSheet = "application/vnd.google-apps.spreadsheet";
const char* kSlides = "application/vnd.google-apps.presentation";
constexpr size_t KB = 1024, MB = 1024 * 1024;

}  // namespace

// "text:42:2048" means kind text, seed 42 and a target of 2048 bytes. On a malformed recipe ok is
// false and the result empty, which lets load refuse a damaged state.
std::string generateContent(const std::string& recipe, bool& ok) {
  ok = false;
  size_t a = recipe.find(':'), b = recipe.find(':', a == std::string::npos ? a : a + 1);
  if (a == std::string::npos || b == std::string::npos) return {};
  const std::string kind = recipe.substr(0, a);
  uint64_t seed = 0;
  size_t size = 0;
  char* end = nullptr;
  seed = std::strtoull(recipe.c_str() + a + 1, &end, 10);
  // The seed must end exactly at the second colon: "text:4x:10" stops at the x and is refused.
  if (end != recipe.c_str() + b) return {};
  size = std::strtoull(recipe.c_str() + b + 1, &end, 10);
  // Refuses trailing characters, an empty size and more than 256 MB, so a damaged number cannot
  // ask for a huge allocation.
  if (*end != '\0' || b + 1 == recipe.size() || size > 256 * MB) return {};
  Rng r{seed};
  r.next();  // the first draw chose the size
  ok = true;
  if (kind == "text") return prose(r, size);
  if (kind == "csv") return table(r, size);
  if (kind == "md") return markdown(r, size);
  if (kind == "code") return code(r, size);
  if (kind == "json") return jsonDoc(r, size);
  if (kind == "svg") return svg(r, size);
  static const std::set<std::string> binaries = {"jpg", "png", "pdf", "mp3", "mp4", "zip", "office", "bin"};
  if (binaries.count(kind)) return binary(r, kind, size);
  // ok was set before the kinds were tried, so an unknown kind has to clear it again.
  ok = false;
  return {};
}

// The caller must not hold g.mu: it is taken here for the whole build, and a std::mutex cannot be
// locked twice by one thread.
std::map<std::string, std::string> seedSampleDrive(FakeGoogle& g) {
  std::lock_guard<std::mutex> lock(g.mu);
  Builder b{g, {}};
  const std::string root = "root";

  // My Drive
  std::string docs = b.folder("Tài liệu", root, "");
  std::string reports = b.folder("Báo cáo", docs, "Tài liệu");
  b.series("Báo cáo tháng %02d-2025.pdf", 12, reports, "Tài liệu/Báo cáo", 40 * KB, 400 * KB);
  b.file("Tổng kết năm 2025.docx", reports, "Tài liệu/Báo cáo", 60 * KB, 200 * KB);
  std::string contracts = b.folder("Hợp đồng", docs, "Tài liệu");
  for (const char* n : {"Hợp đồng thuê văn phòng.pdf", "Hợp đồng lao động - Nguyễn Văn An.docx",
                        "Hợp đồng lao động - Trần Thị Bình.docx", "Phụ lục 01.pdf", "Phụ lục 02.pdf",
                        "Biên bản nghiệm thu.pdf", "Thanh lý hợp đồng 2024.pdf", "Mẫu hợp đồng dịch vụ.docx"})
    b.file(n, contracts, "Tài liệu/Hợp đồng", 30 * KB, 300 * KB);
  std::string archive = b.folder("Lưu trữ 2024", contracts, "Tài liệu/Hợp đồng");
  b.series("Hồ sơ %03d.pdf", 10, archive, "Tài liệu/Hợp đồng/Lưu trữ 2024", 20 * KB, 150 * KB);
  b.googleDoc("Kế hoạch dự án", docs, "Tài liệu", kDoc);
  b.googleDoc("Ngân sách 2026", docs, "Tài liệu", kSheet);
  b.file("Ghi chú cuộc họp.txt", docs, "Tài liệu", 2 * KB, 8 * KB);
  b.file("Danh sách việc cần làm.md", docs, "Tài liệu", 1 * KB, 4 * KB);

  std::string photos = b.folder("Ảnh", root, "");
  std::string dalat = b.folder("Đà Lạt 2025", photos, "Ảnh");
  b.series("IMG_%04d.jpg", 36, dalat, "Ảnh/Đà Lạt 2025", 60 * KB, 420 * KB, 2101);
  std::string hoian = b.folder("Hội An", photos, "Ảnh");
  b.series("DSC%05d.jpg", 24, hoian, "Ảnh/Hội An", 60 * KB, 420 * KB, 10412);
  std::string family = b.folder("Gia đình", photos, "Ảnh");
  for (int year : {2023, 2024, 2025}) {
    std::string y = b.folder(std::to_string(year), family, "Ảnh/Gia đình");
    char pattern[64];
    // The name is formatted in two steps: the year goes in now and %% becomes a single %, which
    // gives "2023-%02d.jpg" for series to fill with 1 to 16.
    std::snprintf(pattern, sizeof pattern, "%d-%%02d.jpg", year);
    b.series(pattern, 16, y, "Ảnh/Gia đình/" + std::to_string(year), 50 * KB, 300 * KB);
  }
  b.series("Ảnh chụp màn hình %d.png", 6, photos, "Ảnh", 20 * KB, 200 * KB);

  std::string projects = b.folder("Dự án", root, "");
  std::string web = b.folder("marovane-web", projects, "Dự án");
  std::string src = b.folder("src", web, "Dự án/marovane-web");
  for (const char* n : {"index.html", "app.js", "api.js", "panes.js", "queue.js", "dialogs.js", "format.js",
                        "sort.js", "keys.js", "theme.css", "layout.css", "queue.css"})
    b.file(n, src, "Dự án/marovane-web/src", 2 * KB, 40 * KB);
  std::string components = b.folder("components", src, "Dự án/marovane-web/src");
  b.series("thanh-phan-%02d.js", 14, components, "Dự án/marovane-web/src/components", 1 * KB, 12 * KB);
  std::string webDocs = b.folder("docs", web, "Dự án/marovane-web");
  b.series("chuong-%02d.md", 10, webDocs, "Dự án/marovane-web/docs", 2 * KB, 20 * KB);
  b.file("README.md", web, "Dự án/marovane-web", 3 * KB, 6 * KB);
  b.file("package.json", web, "Dự án/marovane-web", 1 * KB, 2 * KB);
  std::string data = b.folder("Phân tích dữ liệu", projects, "Dự án");
  b.series("doanh-thu-2025-%02d.csv", 12, data, "Dự án/Phân tích dữ liệu", 10 * KB, 120 * KB);
  b.series("khao-sat-%02d.csv", 8, data, "Dự án/Phân tích dữ liệu", 5 * KB, 60 * KB);
  b.file("phan-tich.ipynb", data, "Dự án/Phân tích dữ liệu", 20 * KB, 80 * KB);
  b.file("Trình bày kết quả.pptx", data, "Dự án/Phân tích dữ liệu", 300 * KB, 900 * KB);

  std::string music = b.folder("Âm nhạc", root, "");
  for (const char* n : {"Bèo dạt mây trôi.mp3", "Trống cơm.mp3", "Lý cây đa.mp3", "Inh lả ơi.mp3",
                        "Cò lả.mp3", "Qua cầu gió bay.mp3", "Ru con.mp3", "Lý ngựa ô.mp3",
                        "Hò kéo pháo.mp3", "Xe chỉ luồn kim.mp3"})
    b.file(n, music, "Âm nhạc", 600 * KB, 2 * MB);

  std::string video = b.folder("Video", root, "");
  b.file("Giới thiệu sản phẩm.mp4", video, "Video", 12 * MB, 14 * MB);
  b.file("Hướng dẫn cài đặt.mp4", video, "Video", 4 * MB, 5 * MB);
  std::string backup = b.folder("Sao lưu", root, "");
  b.file("sao-luu-2025-12.zip", backup, "Sao lưu", 5 * MB, 6 * MB);
  b.file("danh-ba.csv", backup, "Sao lưu", 4 * KB, 12 * KB);

  b.file("Sơ yếu lý lịch.pdf", root, "", 80 * KB, 160 * KB);
  b.file("Bảng chấm công.xlsx", root, "", 20 * KB, 60 * KB);
  b.file("Tài liệu mật - chỉ xem.pdf", root, "", 100 * KB, 300 * KB, /*canDownload=*/false);
  b.googleDoc("Kế hoạch năm 2026", root, "", kDoc);
  b.googleDoc("Bản trình bày Quý 4", root, "", kSlides);

  // Shared with the user: their parents are folders the user cannot see.
  const std::string elsewhere = "0BdongNghiep";
  std::string mkt = b.folder("Nhóm Marketing", elsewhere, "shared", /*shared=*/true);
  b.series("Chiến dịch %02d.pdf", 6, mkt, "shared/Nhóm Marketing", 50 * KB, 250 * KB);
  b.series("Banner %02d.svg", 5, mkt, "shared/Nhóm Marketing", 2 * KB, 12 * KB);
  b.file("Đề xuất hợp tác.pdf", elsewhere, "shared", 100 * KB, 300 * KB, true, /*shared=*/true);
  b.file("Thiết kế logo (chỉ xem).png", elsewhere, "shared", 100 * KB, 400 * KB, /*canDownload=*/false, true);
  b.googleDoc("Bảng phân công", elsewhere, "shared", kSheet, /*shared=*/true);

  // Shared drives.
  std::string company = g.newID("drive-");
  g.drives.push_back({company, "Công ty ABC"});
  std::string process = b.folder("Quy trình", company, "Công ty ABC");
  b.series("Quy trình %02d.pdf", 8, process, "Công ty ABC/Quy trình", 30 * KB, 200 * KB);
  std::string forms = b.folder("Biểu mẫu", company, "Công ty ABC");
  b.series("Mẫu %02d.docx", 12, forms, "Công ty ABC/Biểu mẫu", 15 * KB, 90 * KB);
  std::string brand = b.folder("Nhận diện thương hiệu", company, "Công ty ABC");
  b.series("logo-%02d.svg", 8, brand, "Công ty ABC/Nhận diện thương hiệu", 2 * KB, 16 * KB);
  b.series("anh-bia-%02d.png", 6, brand, "Công ty ABC/Nhận diện thương hiệu", 100 * KB, 600 * KB);
  b.googleDoc("Sổ tay nhân viên", company, "Công ty ABC", kDoc);
  std::string tech = g.newID("drive-");
  g.drives.push_back({tech, "Nhóm Kỹ thuật"});
  b.series("ghi-chu-phat-hanh-0.%d.md", 7, tech, "Nhóm Kỹ thuật", 2 * KB, 10 * KB);
  b.file("so-do-he-thong.svg", tech, "Nhóm Kỹ thuật", 4 * KB, 20 * KB);

  // Reached by link only: the file answers only with its resource key, which
  // the shortcut to it carries. Added last, so earlier ids stay as they were.
  std::string quote = b.file("Báo giá gửi khách.pdf", "0BdoiTac", "link", 60 * KB, 200 * KB);
  // Cleared by hand because passing shared to file() would also turn on sharedWithMe.
  g.files[quote].ownedByMe = false;
  g.files[quote].resourceKey = "0-demoKhoaLienKet";
  b.shortcut("Lối tắt - Báo giá gửi khách.pdf", root, "", quote);
  b.shortcut("Lối tắt - Dự án", root, "", projects);

  g.userName = "Người Dùng Demo";
  g.userEmail = "demo@example.com";
  return b.recipes;
}

}  // namespace fake::demo
