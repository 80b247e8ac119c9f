#pragma once
// The pictures of words without the toolkit: where a picture is fetched from, who uploaded it, who
// may delete it, and the delete itself (server first, then the local row).

#include <functional>
#include <memory>
#include <string>

#include "app/api/http_types.h"
#include "app/api/vo/word_vo.h"
#include "engine/async/task.h"

namespace vokra {

class HttpClient;
class MyDatabase;
class RestClient;
struct User;

// What the pictures read from the rest of the app; an entry left empty uses the app's own.
struct WordImageSources {
  std::function<std::string()> imgBaseUrl;                  // Config::imgBaseUrl()
  std::function<std::shared_ptr<RestClient>()> restClient;  // Api::client()
  std::function<std::shared_ptr<MyDatabase>()> database;    // MyDatabase::instance()
  std::function<std::shared_ptr<User>()> loggedInUser;      // Global::getLoggedInUser()
};

class WordImageService {
 public:
  static void installSources(WordImageSources sources);
  // The logged-in user, or none.
  static std::shared_ptr<User> viewer();

  // The picture's address: imgBaseUrl + "word/" + imageFile, percent-encoded as a full URL.
  static std::string imageUrl(const WordImageVo& image);
  // The picture's bytes. Pictures live on the content server, so the request goes out on a client
  // of its own, without the app server's headers and cookies. `progress` runs on the main loop with
  // the bytes so far and the expected total (0 when the answer has no Content-Length). Throws
  // HttpError on any failure.
  static Task<std::string> fetch(std::string url, ProgressCallback progress = {});

  // The name shown as the uploader: the author's nick or user name; for an author without a name who
  // is (or may be) the viewer, the viewer's; the system account and nobody as "嘟嘟".
  static std::string uploaderName(const WordImageVo& image, const User* loggedIn);
  // The author, an administrator and a super administrator may delete a picture.
  static bool canDelete(const WordImageVo& image, const User* loggedIn);

  // Deletes the picture on the server and then its local row, with the toasts of each outcome;
  // `afterDelete` runs once both are done (a failed local delete is only logged). True when the
  // server dropped the picture.
  static Task<bool> deleteImage(WordImageVo image, std::function<void()> afterDelete = {});
};

}  // namespace vokra
