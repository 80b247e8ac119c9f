/*
 * Checks the learner's text, uploads the screenshots and saves the report, all inside the
 * handleSubmit coroutine. Network calls and the user lookup go through the functions in
 * Collaborators, which appCollaborators binds to the real services. Once submitting is set, a
 * refused or failed step goes through fail, which stores the message, clears the flag and notifies
 * the listener.
 */
#include "app/state/kivo/models/error_report_form.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "app/api/api.h"
#include "app/api/endpoints/feedback_endpoints.h"
#include "app/api/rest_client.h"
#include "app/services/user/user_bo.h"

namespace vokra {

namespace {

// Empty text counts as blank, since all_of is true for an empty range. The unsigned char parameter
// matters because isspace is undefined for negative values, which UTF-8 bytes can give as plain
// char.
bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

std::string ErrorReportImage::fileName() const {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ErrorReportForm::Collaborators ErrorReportForm::appCollaborators() {
  return {
      .uploadImg = [](MultipartBody form, std::int64_t size, std::string dir) -> Task<Result<std::string>> {
        // Held in a local so that it lives in the coroutine frame until the upload has finished.
        const auto client = Api::client();
        co_return co_await FeedbackEndpoints(*client).uploadImg(std::move(form), size, dir);
      },
      .saveErrorReport = [](std::string spell, std::string content, std::optional<std::string> imageFiles) {
        return UserBo::instance().saveErrorReport(std::move(spell), std::move(content), std::move(imageFiles));
      },
      .userId = [] { return UserBo::getUserId(); },
  };
}

ErrorReportForm::ErrorReportForm(Collaborators collaborators) : _c(std::move(collaborators)) {}

void ErrorReportForm::addImage(ErrorReportImage image) { images.push_back(std::move(image)); }

void ErrorReportForm::removeImageAt(std::size_t index) {
  // An index past the end is ignored.
  if (index < images.size()) images.erase(images.begin() + static_cast<std::ptrdiff_t>(index));
}

std::string ErrorReportForm::contentTypeOf(const std::string& fileName) {
  const auto dot = fileName.rfind('.');
  std::string ext = dot == std::string::npos ? "" : fileName.substr(dot + 1);
  // Lower-cased so that "Shot.JPG" gives "jpg" and matches below; a name without a dot leaves ext
  // empty and gets the generic type.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "bmp") return "image/bmp";
  return "application/octet-stream";
}

void ErrorReportForm::fail(std::string message) {
  errorMessage = std::move(message);
  submitting = false;
  changed();
}

Task<bool> ErrorReportForm::handleSubmit(std::string spelling) {
  if (blank(text)) {
    errorMessage = "请填写报错内容";
    changed();
    co_return false;
  }
  submitting = true;
  errorMessage.reset();
  changed();
  // The submit works on what was there when it started; the controls are disabled meanwhile.
  const auto picked = images;
  const std::string content = text;
  bool failed = false;
  try {
    std::vector<std::string> uploaded;
    for (const auto& image : picked) {
      // Checked just before each image's own upload, so images ahead of an oversized one have
      // already gone up.
      if (image.bytes.size() > kMaxImageBytes) {
        fail("图片 \"" + image.fileName() + "\" 过大，请选择较小的图片");
        co_return false;
      }
      MultipartBody form;
      form.parts.push_back({"file", image.bytes, std::nullopt, image.fileName(), contentTypeOf(image.fileName())});
      form.parts.push_back({"userId", _c.userId().value_or(""), std::nullopt, std::nullopt, std::nullopt});
      const auto r = co_await _c.uploadImg(std::move(form), kUploadSize, kUploadDir);
      // A success without data is also refused, because the report needs the returned reference.
      if (!r.success || !r.data) {
        fail("图片上传失败: " + r.msg.value_or(""));
        co_return false;
      }
      uploaded.push_back(*r.data);
    }
    std::optional<std::string> imageFiles;
    // Stays none without screenshots; references a and b become ["a","b"].
    if (!uploaded.empty()) imageFiles = nlohmann::json(uploaded).dump();
    const auto r = co_await _c.saveErrorReport(std::move(spelling), content, std::move(imageFiles));
    if (r.success) {
      submitting = false;
      co_return true;
    }
    fail(r.msg && !r.msg->empty() ? *r.msg : "提交失败，请稍后重试");
    co_return false;
  } catch (...) {
    // Catches whatever the collaborators or the JSON dump throw, so that the form does not stay in
    // the submitting state.
    failed = true;
  }
  if (failed) fail("提交失败，请稍后重试");
  co_return false;
}

}  // namespace vokra
