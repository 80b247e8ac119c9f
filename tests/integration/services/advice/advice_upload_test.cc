/*
 * Sends one feedback screenshot through the app's own upload function to a fake server and checks
 * both directions: the query, file and user parts that arrive, and the decoding of the reply.
 */
#include "app/services/advice/advice_images.h"

#include <gtest/gtest.h>

#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

TEST(AdviceUpload, SendsTheScreenshotAsAMultipartForm) {
  test::FakeAppServer server;
  test::FakeServerSession session{server};
  server.on("POST", "/uploadImg.do", test::FakeReply::result("advice/20240510/a.png"));
  const auto upload = AdviceImages::appCollaborators().upload;
  // The length is given because the bytes contain a NUL: 8 of signature, the NUL and 4 of "data"
  // make 13. Without it the string would end after 8.
  const AdviceImageAttachment image{std::string("\x89PNG\r\n\x1a\n\0data", 13), "截图 1.png", std::nullopt};
  const auto result = test::runUntilComplete(upload(image, "u42"));
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.data, "advice/20240510/a.png");
  const auto request = server.lastRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->queryValue("size"), "1080");
  EXPECT_EQ(request->queryValue("dir"), "advice");
  const auto* file = request->part("file");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filename, "截图 1.png");
  EXPECT_EQ(file->content, image.bytes);
  const auto* user = request->part("userId");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->content, "u42");

  // A reply marked as successful still throws when its data is a number where the path text
  // belongs.
  server.on("POST", "/uploadImg.do", test::FakeReply::json({{"code", "SUCCESS"}, {"success", true}, {"data", 5}}));
  EXPECT_THROW(test::runUntilComplete(upload(image, "u42")), JsonDecodeError);
}

}  // namespace
}  // namespace vokra
