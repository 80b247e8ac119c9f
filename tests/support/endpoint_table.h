#pragma once
// Table-driven checks of REST endpoints against the fake app server: each row calls one client
// method, names the request it must send and the answer the server gives, and may check the decoded
// answer.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/async/task.h"
#include "tests/support/fake_app_server.h"

namespace vokra::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct EndpointCase {
  std::string name;
  std::function<Task<void>()> call;  // calls the endpoint; may assert on what it decoded
  std::string method;
  std::string path;
  Fields query;                            // exactly these, in order
  Fields form;                             // exactly these, in order, for a form body
  std::optional<std::string> contentType;  // the start of the Content-Type; absent: no body at all
  FakeReply reply = FakeReply::result(nullptr);
};

// Runs every case on its own route and checks method, path, query, form and content type. Failures
// name the case.
void expectEndpoints(FakeAppServer& server, const std::vector<EndpointCase>& cases);

inline constexpr const char* kForm = "application/x-www-form-urlencoded";
inline constexpr const char* kJson = "application/json";
inline constexpr const char* kMultipart = "multipart/form-data";

}  // namespace vokra::test
