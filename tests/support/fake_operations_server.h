#pragma once
// The app server's exception log and system parameters on a FakeAdminServer, with its role check (a
// non-admin is refused with the NO_PERMISSION Result) and its per-path delays:
//
//   GET  /admin/getSysErrors.do      the stored records as sent (setSysErrors), or a scripted answer
//   GET  /admin/getAllSysParams.do   the parameters in the order first saved (addSysParam), or a scripted answer
//   POST /admin/saveSysParam.do      records the save and stores it, adding or overwriting by name
//   POST /admin/deleteSysParam.do    records the delete and removes the parameter of that name
//
// Handlers run on the server's thread; every method locks the model.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_admin_server.h"

namespace vokra::test {

class FakeOperationsServer {
 public:
  explicit FakeOperationsServer(FakeAdminServer& admin);
  ~FakeOperationsServer();
  FakeOperationsServer(const FakeOperationsServer&) = delete;
  FakeOperationsServer& operator=(const FakeOperationsServer&) = delete;

  // SysErrorVo objects, answered as the success Result's data.
  void setSysErrors(nlohmann::json records);
  void setSysErrorsAnswer(std::optional<FakeReply> reply);

  // SysParamVo objects ("paramName", "paramValue", optional "comment").
  void addSysParam(nlohmann::json param);
  std::vector<nlohmann::json> sysParams() const;
  void setAllSysParamsAnswer(std::optional<FakeReply> reply);
  void setSaveSysParamAnswer(std::optional<FakeReply> reply);
  void setDeleteSysParamAnswer(std::optional<FakeReply> reply);

  struct Save {
    std::string paramName, paramValue;
    std::optional<std::string> comment;  // absent when the form left the field out
  };
  std::vector<Save> saves() const;
  std::vector<std::string> deletes() const;

 private:
  FakeAdminServer& _admin;
  RouteLifetime _routes;
  mutable std::mutex _mutex;
  nlohmann::json _sysErrors = nlohmann::json::array();
  std::optional<FakeReply> _sysErrorsAnswer;
  std::vector<nlohmann::json> _params;
  std::optional<FakeReply> _allParamsAnswer, _saveAnswer, _deleteAnswer;
  std::vector<Save> _saves;
  std::vector<std::string> _deletes;
};

}  // namespace vokra::test
