#pragma once
// The word editing paths of the app server's administration side, on a FakeAdminServer (its role check
// applies): a store of words by spelling with their sentences, the dictionaries a word belongs to,
// and a record of every change sent.
//
//   GET  /admin/getWord.do?spell=…                 the stored word of that exact spelling, else refused
//   GET  /admin/getWordSentences.do?wordId=…       the word's stored sentences (an empty list for none)
//   POST /admin/regenerateWordPronunciation.do     records the wordId
//   DELETE /deleteImage.do?id=…&userId=…           records both
//   POST /admin/updateSentence.do                  stores english and chinese into the stored sentence
//   POST /admin/deleteSentence.do                  removes the stored sentence
//   POST /admin/regenerateSentence.do              records sentenceId and wordId; answers the sentence
//   GET  /admin/getWordDicts.do?wordId=…           the word's books (setWordDicts)
//   POST /admin/updateWord.do                      records the JSON body
//   POST /removeWordFromDict.do                    records dictId and wordId
//   POST /updateDictWord.do                        records the form fields
//
// Each path answers the success Result unless a scripted answer is set for it (setAnswer).

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/fake_admin_server.h"

namespace vokra::test {

class FakeAdminWords {
 public:
  explicit FakeAdminWords(FakeAdminServer& admin);
  ~FakeAdminWords();
  FakeAdminWords(const FakeAdminWords&) = delete;
  FakeAdminWords& operator=(const FakeAdminWords&) = delete;

  // A WordVo object with a "spell" (and an "id" for its sentences).
  void addWord(nlohmann::json word);
  // SentenceVo objects with an "id"; the type, the votes and the author are filled in where missing.
  void setSentences(const std::string& wordId, std::vector<nlohmann::json> sentences);
  std::vector<nlohmann::json> sentences(const std::string& wordId) const;
  void setWordDicts(nlohmann::json dicts);
  // The answer of `path` instead of the store's; none goes back to it.
  void setAnswer(const std::string& path, std::optional<FakeReply> reply);

  // Every form (or query) of the change requests to `path`, in order; updateWord's JSON bodies.
  std::vector<std::map<std::string, std::string>> fields(const std::string& path) const;
  std::vector<nlohmann::json> updateWordBodies() const;

 private:
  void route(const std::string& method, const std::string& path,
             std::function<FakeReply(const RecordedRequest&)> handler);

  FakeAdminServer& _admin;
  RouteLifetime _routes;
  mutable std::mutex _mutex;
  std::map<std::string, nlohmann::json> _words;  // by spelling
  std::map<std::string, std::vector<nlohmann::json>> _sentences;  // by word id
  nlohmann::json _wordDicts = nlohmann::json::array();
  std::map<std::string, FakeReply> _answers;
  std::map<std::string, std::vector<std::map<std::string, std::string>>> _fields;
  std::vector<nlohmann::json> _updateWordBodies;
};

}  // namespace vokra::test
