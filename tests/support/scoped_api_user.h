#pragma once
// Names a user in every request, as the app's header source names the logged-in one, and puts back
// the sources it found when it goes.

#include <string>

#include "app/api/api_environment.h"

namespace vokra::test {

class ScopedApiUser {
 public:
  ScopedApiUser() : _saved(DefaultApiEnvironment::sources()) {}
  explicit ScopedApiUser(const std::string& id) : ScopedApiUser() { set(id); }
  ~ScopedApiUser() { DefaultApiEnvironment::installSources(_saved); }
  ScopedApiUser(const ScopedApiUser&) = delete;
  ScopedApiUser& operator=(const ScopedApiUser&) = delete;

  void set(const std::string& id) {
    ApiSources sources = _saved;
    sources.currentUser = [id]() -> std::optional<RequestUser> { return RequestUser{id, std::nullopt, std::nullopt}; };
    DefaultApiEnvironment::installSources(sources);
  }

 private:
  ApiSources _saved;
};

}  // namespace vokra::test
