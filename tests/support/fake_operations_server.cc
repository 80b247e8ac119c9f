/*
 * Keeps a list of system parameters that save and delete requests really change, so a later
 * listing shows their effect, next to a settable list of error records. Each handler first looks
 * for a scripted answer and otherwise uses the model. Saves and deletes are also recorded as they
 * arrive, which lets a test check what was sent apart from what was stored. One mutex guards all
 * of this between the server's handlers and the test.
 */
#include "tests/support/fake_operations_server.h"

#include <algorithm>

namespace vokra::test {

FakeOperationsServer::FakeOperationsServer(FakeAdminServer& admin) : _admin(admin) {
  _admin.onAdmin("GET", "/admin/getSysErrors.do", _routes.guard([this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    return _sysErrorsAnswer ? *_sysErrorsAnswer : FakeReply::result(_sysErrors);
  }));
  _admin.onAdmin("GET", "/admin/getAllSysParams.do", _routes.guard([this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    if (_allParamsAnswer) return *_allParamsAnswer;
    return FakeReply::result(nlohmann::json(_params));
  }));
  _admin.onAdmin("POST", "/admin/saveSysParam.do", _routes.guard([this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    Save save{request.formValue("paramName").value_or(""), request.formValue("paramValue").value_or(""),
              request.formValue("comment")};
    // Recorded before the scripted answer is looked at, so a save that is scripted to fail still
    // shows in saves() while _params stays unchanged.
    _saves.push_back(save);
    if (_saveAnswer) return *_saveAnswer;
    nlohmann::json param{{"paramName", save.paramName}, {"paramValue", save.paramValue}};
    // The stored object is replaced as a whole, so saving without a comment field drops a comment
    // the parameter had before.
    if (save.comment) param["comment"] = *save.comment;
    // An overwritten parameter keeps its place in the list, and a new name goes to the end.
    auto it = std::find_if(_params.begin(), _params.end(),
                           [&](const nlohmann::json& p) { return p.value("paramName", "") == save.paramName; });
    if (it != _params.end()) {
      *it = param;
    } else {
      _params.push_back(param);
    }
    return FakeReply::result("保存成功");
  }));
  _admin.onAdmin("POST", "/admin/deleteSysParam.do", _routes.guard([this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    const std::string name = request.formValue("paramName").value_or("");
    _deletes.push_back(name);
    if (_deleteAnswer) return *_deleteAnswer;
    // Deleting a name that is not stored changes nothing and still answers success.
    std::erase_if(_params, [&](const nlohmann::json& p) { return p.value("paramName", "") == name; });
    return FakeReply::result("删除成功");
  }));
}

FakeOperationsServer::~FakeOperationsServer() { _routes.end(); }

void FakeOperationsServer::setSysErrors(nlohmann::json records) {
  std::lock_guard lock(_mutex);
  _sysErrors = std::move(records);
}

void FakeOperationsServer::setSysErrorsAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _sysErrorsAnswer = std::move(reply);
}

// Appends without looking for the name, unlike a save request.
void FakeOperationsServer::addSysParam(nlohmann::json param) {
  std::lock_guard lock(_mutex);
  _params.push_back(std::move(param));
}

// Hands out a copy, so the test can inspect it while handlers go on changing the list.
std::vector<nlohmann::json> FakeOperationsServer::sysParams() const {
  std::lock_guard lock(_mutex);
  return _params;
}

void FakeOperationsServer::setAllSysParamsAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _allParamsAnswer = std::move(reply);
}

void FakeOperationsServer::setSaveSysParamAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _saveAnswer = std::move(reply);
}

void FakeOperationsServer::setDeleteSysParamAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _deleteAnswer = std::move(reply);
}

std::vector<FakeOperationsServer::Save> FakeOperationsServer::saves() const {
  std::lock_guard lock(_mutex);
  return _saves;
}

std::vector<std::string> FakeOperationsServer::deletes() const {
  std::lock_guard lock(_mutex);
  return _deletes;
}

}  // namespace vokra::test
