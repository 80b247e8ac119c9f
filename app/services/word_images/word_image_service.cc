/*
 * Builds picture addresses, downloads pictures, names their uploader and deletes them, reaching
 * the app through replaceable sources. The small helpers look in one process-wide struct at each
 * call and fall back, entry by entry, to the app's own object. uploaderName and canDelete judge by
 * the viewer passed in, while deleteImage looks up the logged-in user itself.
 */
#include "app/services/word_images/word_image_service.h"

#include <stdexcept>

#include "app/api/api.h"
#include "app/api/config.h"
#include "app/api/endpoints/feedback_endpoints.h"
#include "app/api/http_client.h"
#include "app/db/dao/word_images_dao.h"
#include "app/db/db.h"
#include "app/db/ext/image_extensions.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/toast_util.h"
#include "app/services/user/user_helper.h"
#include "app/util/text.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr const char* kSystemUserName = "系统用户";
constexpr const char* kSystemDisplayName = "嘟嘟";

// A static inside a function is built at first use, so it does not depend on the order in which
// other files' globals are set up.
WordImageSources& sources() {
  static WordImageSources s;
  return s;
}

std::string imgBaseUrl() { return sources().imgBaseUrl ? sources().imgBaseUrl() : Config::imgBaseUrl(); }
std::shared_ptr<RestClient> restClient() { return sources().restClient ? sources().restClient() : Api::client(); }
std::shared_ptr<MyDatabase> database() {
  return sources().database ? sources().database() : MyDatabase::instance();
}
std::shared_ptr<User> loggedInUser() {
  return sources().loggedInUser ? sources().loggedInUser() : Global::getLoggedInUser();
}

bool isBlank(const std::optional<std::string>& s) { return !s || text::trim(*s).empty(); }

}  // namespace

// Replaces the whole struct, so entries empty in the new one go back to the app's own; passing {}
// restores them all.
void WordImageService::installSources(WordImageSources s) { sources() = std::move(s); }
std::shared_ptr<User> WordImageService::viewer() { return loggedInUser(); }

std::string WordImageService::imageUrl(const WordImageVo& image) { return wordImageUrl(imgBaseUrl(), image.imageFile); }

Task<std::string> WordImageService::fetch(std::string url, ProgressCallback progress) {
  // The client is a local of the coroutine and so stays alive across the wait.
  auto http = HttpClient::create({});
  HttpRequest request;
  request.method = "GET";
  request.path = std::move(url);
  request.responseType = ResponseType::bytes;
  request.onReceiveProgress = std::move(progress);
  HttpResponse response = co_await http->send(std::move(request));
  co_return std::move(response.body);
}

std::string WordImageService::uploaderName(const WordImageVo& image, const User* loggedIn) {
  const UserVo& author = image.author;
  std::string name = UserHelper::getNickNameOfUser(&author);
  // Pictures the viewer uploaded on this device may carry an author with only an id (or none).
  if (name.empty() && loggedIn && (isBlank(author.id) || author.id == loggedIn->id)) {
    name = UserHelper::getNickName(loggedIn->nickName, loggedIn->userName);
  }
  if (name.empty() || name == kSystemUserName) return kSystemDisplayName;
  return name;
}

bool WordImageService::canDelete(const WordImageVo& image, const User* loggedIn) {
  if (!loggedIn) return false;
  // An image without an author id belongs to nobody here, although uploaderName may show it under
  // the viewer's name.
  const bool isAuthor = image.author.id && !image.author.id->empty() && *image.author.id == loggedIn->id;
  return isAuthor || loggedIn->isAdmin.value_or(false) || loggedIn->isSuperAdmin.value_or(false);
}

Task<bool> WordImageService::deleteImage(WordImageVo image, std::function<void()> afterDelete) {
  try {
    auto user = loggedInUser();
    if (!user) throw std::runtime_error("用户未登录");
    // The endpoints object gets a plain reference, so this shared pointer keeps the client alive
    // during the request.
    auto rest = restClient();
    const auto result = co_await FeedbackEndpoints(*rest).deleteWordImage(image.id, user->id);
    if (!result.success) {
      ToastUtil::error(result.msg && !result.msg->empty() ? *result.msg : "删除失败");
      // A refusal returns before the local row is touched, so the picture stays on the device as
      // on the server.
      co_return false;
    }
    ToastUtil::info("删除成功");
    try {
      co_await database()->dao<WordImagesDao>().deleteById(image.id);
    } catch (...) {
      // The server copy is gone either way; the caller drops the picture from its list.
      appLogger().e("删除本地图片记录失败: " + image.id, std::current_exception());
    }
    if (afterDelete) afterDelete();
    co_return true;
  } catch (...) {
    appLogger().e("删除图片异常: " + image.id, std::current_exception());
    ToastUtil::error("删除异常");
    co_return false;
  }
}

}  // namespace vokra
