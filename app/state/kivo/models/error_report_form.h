#pragma once
// The state and the submit of the study screen's error report: the learner's text and screenshots.
// Screenshots are checked and uploaded one at a time, in the order they were added; then one report
// with the word's spelling, the text as typed and the JSON array of the uploaded references goes to
// the app server.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/api/http_types.h"
#include "app/api/result.h"
#include "engine/async/task.h"

namespace vokra {

struct ErrorReportImage {
  std::string path;   // as picked
  std::string bytes;  // the file's content, unscaled
  // The last part of the path after the final "/".
  std::string fileName() const;
};

class ErrorReportForm {
 public:
  static constexpr std::size_t kMaxImageBytes = 1048576;  // 1 MiB passes
  static constexpr std::int64_t kUploadSize = 800;
  static constexpr const char* kUploadDir = "error_report";

  struct Collaborators {
    std::function<Task<Result<std::string>>(MultipartBody form, std::int64_t size, std::string dir)> uploadImg;
    std::function<Task<Result<std::string>>(std::string spell, std::string content,
                                            std::optional<std::string> imageFiles)>
        saveErrorReport;
    std::function<std::optional<std::string>()> userId;  // the logged-in user's, none without one
  };
  // The app's REST client, UserBo and Global's user.
  static Collaborators appCollaborators();

  explicit ErrorReportForm(Collaborators collaborators = appCollaborators());

  std::string text;
  std::vector<ErrorReportImage> images;
  bool submitting = false;
  std::optional<std::string> errorMessage;
  // Called after every change of the state above that the submit makes.
  std::function<void()> onChanged;

  void addImage(ErrorReportImage image);
  void removeImageAt(std::size_t index);

  // True when the report was accepted. Refusals and failures are left in `errorMessage`.
  Task<bool> handleSubmit(std::string spelling);

  // The upload's content type by the name's extension.
  static std::string contentTypeOf(const std::string& fileName);

 private:
  void changed() {
    if (onChanged) onChanged();
  }
  void fail(std::string message);
  Collaborators _c;
};

}  // namespace vokra
