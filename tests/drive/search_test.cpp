// Searching the whole Drive by name: the query sent, the folder of each hit,
// and the refusals.
#include "drive/drive.h"
#include "drive/drive_fixture.h"

using namespace marovane;
using drive_test::DriveTest;

namespace {

TEST_F(DriveTest, SearchFindsNamesAnywhereWithTheirFolders) {
  std::string docs = google_.addFolder("Tài liệu", "root");
  std::string deep = google_.addFolder("Cũ", docs);
  google_.addFile("Báo cáo.pdf", docs, "x");
  google_.addFile("báo cáo 2.pdf", deep, "y");
  google_.addFile("báo cáo gốc.pdf", "root", "z");
  google_.addFile("khác.txt", docs, "w");

  auto r = get("/api/drive/search?q=" + httplib::detail::encode_query_param(" báo cáo's "));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_TRUE(json::parse(r->body)["items"].empty());
  // The quote inside the text is escaped for Drive's query language.
  EXPECT_NE(sent()[0].find("q=name+contains+%27b%C3%A1o+c%C3%A1o%5C%27s%27+and+trashed+%3D+false"), std::string::npos)
      << sent()[0];

  r = get("/api/drive/search?q=" + httplib::detail::encode_query_param("cáo"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  std::map<std::string, std::string> folderOf;
  const json reply = json::parse(r->body);  // kept alive for the loop
  for (const auto& item : reply["items"])
    folderOf[item["name"].get<std::string>()] = item["parent_name"].get<std::string>();
  EXPECT_EQ(folderOf, (std::map<std::string, std::string>{
                          {"Báo cáo.pdf", "Tài liệu"}, {"báo cáo 2.pdf", "Cũ"}, {"báo cáo gốc.pdf", ""}}));  // the root has no name of its own
}

TEST_F(DriveTest, SearchRefusesBlankTextAndReportsDriveFailures) {
  auto r = get("/api/drive/search?q=%20%20");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "Thiếu nội dung cần tìm\n");

  // A refusal that is not repeated (a 5xx would be, with back-off).
  google_.addFault(drive_test::statusFault("GET", "/drive/v3/files", 400));
  r = get("/api/drive/search?q=a");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
}

}  // namespace
