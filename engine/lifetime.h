#pragma once
// A screen's lifetime token: code that resumes after a wait checks it before touching the screen.

#include <memory>

namespace vokra::engine {

class Lifetime {
 public:
  class Token {
   public:
    Token() = default;
    bool alive() const { return !_flag.expired(); }
    explicit operator bool() const { return alive(); }

   private:
    friend class Lifetime;
    explicit Token(std::weak_ptr<void> flag) : _flag(std::move(flag)) {}
    std::weak_ptr<void> _flag;
  };

  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  Token token() const { return Token(_flag); }
  // Ends every token handed out so far (the owner's destructor does it too).
  void end() { _flag = std::make_shared<char>(); }

 private:
  std::shared_ptr<void> _flag = std::make_shared<char>();
};

}  // namespace vokra::engine
