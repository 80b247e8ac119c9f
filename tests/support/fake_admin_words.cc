/*
 * Serves the word editing paths of an admin server from in-memory maps that a test fills through
 * the setters. Each request goes through the wrapper built in route, which takes the mutex,
 * records the fields of a non-GET request, and then returns either the scripted answer or the
 * result of the path's own handler. The setters and readers take the same mutex, since requests
 * may arrive on another thread than the test's. The sentence handlers change the stored lists, so
 * their effect shows in sentences().
 */
#include "tests/support/fake_admin_words.h"

namespace vokra::test {

namespace {
// Flattens a request into one map: a later duplicate replaces an earlier one and the form wins
// over the query, so ?id=1 with the body id=2 gives id "2".
std::map<std::string, std::string> wordFieldsOf(const RecordedRequest& request) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : request.query) out[k] = v;
  for (const auto& [k, v] : request.formFields()) out[k] = v;
  return out;
}
}  // namespace

FakeAdminWords::FakeAdminWords(FakeAdminServer& admin) : _admin(admin) {
  route("GET", "/admin/getWord.do", [this](const RecordedRequest& r) {
    auto it = _words.find(r.queryValue("spell").value_or(""));
    if (it == _words.end()) return FakeReply::failedResult("NOT_FOUND", "单词不存在");
    return FakeReply::result(it->second);
  });
  route("GET", "/admin/getWordSentences.do", [this](const RecordedRequest& r) {
    // Starts as an array so that an unknown word id answers [] and not null.
    nlohmann::json list = nlohmann::json::array();
    if (auto it = _sentences.find(r.queryValue("wordId").value_or("")); it != _sentences.end())
      for (const auto& s : it->second) list.push_back(s);
    return FakeReply::result(list);
  });
  route("POST", "/admin/regenerateWordPronunciation.do", [](const RecordedRequest&) { return FakeReply::result("ok"); });
  route("DELETE", "/deleteImage.do", [](const RecordedRequest&) { return FakeReply::result(nullptr); });
  route("POST", "/admin/updateSentence.do", [this](const RecordedRequest& r) {
    const std::string id = r.formValue("id").value_or("");
    // The search covers every word because it goes by sentence id alone; an id that matches
    // nothing changes nothing and still answers "ok". Stored ids must be JSON strings, as value()
    // throws on another type.
    for (auto& [wordId, list] : _sentences)
      for (auto& s : list)
        if (s.value("id", "") == id) {
          s["english"] = r.formValue("english").value_or("");
          s["chinese"] = r.formValue("chinese").value_or("");
        }
    return FakeReply::result("ok");
  });
  route("POST", "/admin/deleteSentence.do", [this](const RecordedRequest& r) {
    const std::string id = r.formValue("id").value_or("");
    for (auto& [wordId, list] : _sentences)
      std::erase_if(list, [&](const nlohmann::json& s) { return s.value("id", "") == id; });
    return FakeReply::result("ok");
  });
  route("POST", "/admin/regenerateSentence.do", [this](const RecordedRequest& r) {
    const std::string id = r.formValue("sentenceId").value_or("");
    for (auto& [wordId, list] : _sentences)
      for (auto& s : list)
        if (s.value("id", "") == id) {
          // Only the English text changes, in the store as well as in the answer; the Chinese text
          // stays.
          s["english"] = "A new sentence.";
          return FakeReply::result(s);
        }
    return FakeReply::failedResult("NOT_FOUND", "例句不存在");
  });
  // The request is not looked at: the same list answers whatever wordId is sent.
  route("GET", "/admin/getWordDicts.do", [this](const RecordedRequest&) { return FakeReply::result(_wordDicts); });
  route("POST", "/admin/updateWord.do", [this](const RecordedRequest& r) {
    // With exceptions turned off, a body that is not JSON is recorded as a discarded value and the
    // request still succeeds.
    _updateWordBodies.push_back(nlohmann::json::parse(r.body, nullptr, false));
    return FakeReply::result("ok");
  });
  route("POST", "/removeWordFromDict.do", [](const RecordedRequest&) { return FakeReply::result("ok"); });
  route("POST", "/updateDictWord.do", [](const RecordedRequest&) { return FakeReply::result("ok"); });
}

// The registered handlers hold this, so their guard is ended while the maps and the mutex they use
// still exist.
FakeAdminWords::~FakeAdminWords() { _routes.end(); }

void FakeAdminWords::route(const std::string& method, const std::string& path,
                           std::function<FakeReply(const RecordedRequest&)> handler) {
  _admin.onAdmin(method, path, _routes.guard([this, path, handler = std::move(handler)](const RecordedRequest& r) {
    // Held while the handler runs. The mutex is not recursive, so a handler must use the members
    // directly and not call addWord, fields or another locking method.
    std::lock_guard lock(_mutex);
    if (r.method != "GET") _fields[path].push_back(wordFieldsOf(r));
    if (auto it = _answers.find(path); it != _answers.end()) {
      // A scripted answer skips the handler, which is where the body is otherwise recorded; either
      // way one request adds one body.
      if (path == "/admin/updateWord.do") _updateWordBodies.push_back(nlohmann::json::parse(r.body, nullptr, false));
      return it->second;
    }
    return handler(r);
  }));
}

void FakeAdminWords::addWord(nlohmann::json word) {
  std::lock_guard lock(_mutex);
  // Read before the move below empties the word.
  const std::string spell = word.value("spell", "");
  _words[spell] = std::move(word);
}

void FakeAdminWords::setSentences(const std::string& wordId, std::vector<nlohmann::json> sentences) {
  // The fields every SentenceVo carries, where the test gave none.
  for (auto& sentence : sentences)
    for (const auto& [key, value] : {std::pair<const char*, nlohmann::json>{"theType", "normal"}, {"footCount", 0},
                                     {"handCount", 0}, {"author", nlohmann::json::object()}})
      if (!sentence.contains(key)) sentence[key] = value;
  std::lock_guard lock(_mutex);
  _sentences[wordId] = std::move(sentences);
}

std::vector<nlohmann::json> FakeAdminWords::sentences(const std::string& wordId) const {
  std::lock_guard lock(_mutex);
  auto it = _sentences.find(wordId);
  return it == _sentences.end() ? std::vector<nlohmann::json>{} : it->second;
}

void FakeAdminWords::setWordDicts(nlohmann::json dicts) {
  std::lock_guard lock(_mutex);
  _wordDicts = std::move(dicts);
}

// While an answer is set the path's handler does not run: a scripted deleteSentence.do leaves the
// sentence stored, yet its fields are still recorded.
void FakeAdminWords::setAnswer(const std::string& path, std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  if (reply) _answers[path] = std::move(*reply);
  else _answers.erase(path);
}

// GET requests are not recorded, so their paths give an empty list here.
std::vector<std::map<std::string, std::string>> FakeAdminWords::fields(const std::string& path) const {
  std::lock_guard lock(_mutex);
  auto it = _fields.find(path);
  return it == _fields.end() ? std::vector<std::map<std::string, std::string>>{} : it->second;
}

std::vector<nlohmann::json> FakeAdminWords::updateWordBodies() const {
  std::lock_guard lock(_mutex);
  return _updateWordBodies;
}

}  // namespace vokra::test
