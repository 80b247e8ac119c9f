/*
 * Builds the staff console's requests for word books, groups, words, sentences and accounts, and
 * passes them to the shared RestClient with a decoder for the data. The methods keep no results,
 * so a screen that has changed something must query again to see the new state. Most of the care
 * lies in what is left out: an absent optional sends no field at all, and nonBlank turns blank
 * input into such an absent value. Verb, path style and the choice between query and form differ
 * from endpoint to endpoint, even among the deletes, so they cannot be unified here alone.
 */
#include "app/api/endpoints/admin_endpoints.h"

#include "app/util/text.h"

namespace vokra {

// Uses the header's field list again, so the members of DictStatsVo and their JSON code change
// together.
VOKRA_VO_DEFINE_JSON(DictStatsVo, VOKRA_DICT_STATS_VO_FIELDS)

namespace {

// A trimmed text, absent when blank.
std::optional<std::string> nonBlank(const std::string& s) {
  // "  run " gives "run" and "   " gives std::nullopt. The second branch names the optional type
  // because the two branches of the conditional need a common type.
  auto t = text::trim(s);
  return t.empty() ? std::nullopt : std::optional<std::string>(std::move(t));
}

}  // namespace

Task<Result<std::vector<DictVo>>> AdminEndpoints::getAllDicts() const {
  return _client.callResult<std::vector<DictVo>>(RestCall::get("/admin/getAllDicts.do"), Decode::listOfObjects<DictVo>());
}

Task<Result<std::vector<DictGroupVo>>> AdminEndpoints::getAllDictGroups() const {
  return _client.callResult<std::vector<DictGroupVo>>(RestCall::get("/admin/getAllDictGroups.do"),
                                                      Decode::listOfObjects<DictGroupVo>());
}

// Creating and editing share this call, and only the presence of id tells them apart. Without id
// and parentId, the name Exams and index 3 give a form of name=Exams and displayIndex=3, so losing
// the id of an existing group on the way turns an edit into a new group.
Task<Result<std::string>> AdminEndpoints::saveDictGroup(const std::optional<std::string>& id, const std::string& name,
                                                        const std::optional<std::string>& parentId,
                                                        std::int64_t displayIndex) const {
  return _client.callResult<std::string>(
      RestCall::post("/admin/saveDictGroup.do")
          .withForm(FieldList().add("id", id).add("name", name).add("parentId", parentId).add("displayIndex", displayIndex)),
      &Decode::text);
}

Task<Result<std::string>> AdminEndpoints::deleteDictGroup(const std::string& groupId) const {
  return _client.callResult<std::string>(
      RestCall::del("/admin/deleteDictGroup.do").withQuery(FieldList().add("groupId", groupId)), &Decode::text);
}

Task<Result<std::vector<DictStatsVo>>> AdminEndpoints::getSystemDictsWithStats(std::optional<std::int64_t> cacheBuster) const {
  // A cacheBuster that differs on each call makes each URL unique, so an HTTP cache on the way
  // cannot answer with older figures. Without one the plain path is requested.
  return _client.callResult<std::vector<DictStatsVo>>(
      RestCall::get("/getSystemDictsWithStats.do").withQuery(FieldList().add("_", cacheBuster)),
      Decode::listOfObjects<DictStatsVo>());
}

Task<Result<std::string>> AdminEndpoints::updateSystemDict(const SystemDictUpdate& u) const {
  // Keeps "no change" apart from "no halls": an absent list leaves halls absent and the field out,
  // while an empty list becomes the text [] and is sent. Two ids h1 and h2 become ["h1","h2"] in a
  // single field, not one field per id. The parentheses matter, as brace initialization of
  // nlohmann::json may wrap the list in a further array. dump() throws on text that is not valid
  // UTF-8, and since this is no coroutine, that happens in the call itself.
  std::optional<std::string> halls;
  if (u.targetGameHallIds) halls = nlohmann::json(*u.targetGameHallIds).dump();
  // An optional that holds false is still present: visible=false is sent and hides the book,
  // whereas an absent visible sends nothing.
  return _client.callResult<std::string>(RestCall::post("/updateSystemDict.do")
                                             .withForm(FieldList()
                                                           .add("dictId", u.dictId)
                                                           .add("name", u.name)
                                                           .add("isReady", u.isReady)
                                                           .add("visible", u.visible)
                                                           .add("popularityLimit", u.popularityLimit)
                                                           .add("targetDictGroupId", u.targetDictGroupId)
                                                           .add("targetGameHallIds", halls)),
                                         &Decode::text);
}

Task<Result<std::vector<nlohmann::json>>> AdminEndpoints::searchSystemDicts(const std::string& keyword) const {
  // Each element is passed on as raw JSON, so a reader has to check that a key exists before using
  // it.
  return _client.callResult<std::vector<nlohmann::json>>(
      RestCall::get("/import/searchSystemDicts").withQuery(FieldList().add("keyword", keyword)),
      Decode::listOf<nlohmann::json>(&Decode::untyped));
}

Task<Result<std::string>> AdminEndpoints::deleteSystemDict(const std::string& dictId) const {
  // A POST with its argument in the query, unlike deleteDictGroup, which uses DELETE, and
  // removeWordFromDict, which uses a form.
  return _client.callResult<std::string>(
      RestCall::post("/import/deleteSystemDict").withQuery(FieldList().add("dictId", dictId)), &Decode::text);
}

Task<Result<std::vector<DictVo>>> AdminEndpoints::getWordDicts(const std::string& wordId) const {
  return _client.callResult<std::vector<DictVo>>(
      RestCall::get("/admin/getWordDicts.do").withQuery(FieldList().add("wordId", wordId)), Decode::listOfObjects<DictVo>());
}

Task<Result<std::string>> AdminEndpoints::removeWordFromDict(const std::string& dictId, const std::string& wordId) const {
  return _client.callResult<std::string>(
      RestCall::post("/removeWordFromDict.do").withForm(FieldList().add("dictId", dictId).add("wordId", wordId)),
      &Decode::text);
}

Task<Result<std::string>> AdminEndpoints::updateDictWord(const DictWordUpdate& u) const {
  // wordId and spell go out exactly as given; the other texts pass through nonBlank, so a blank
  // one is omitted and never sent as an empty value. Popularity is typed text that is trimmed
  // before parsing: " 12 " is sent as 12, while "abc" or an empty box sends no popularity.
  return _client.callResult<std::string>(RestCall::post("/updateDictWord.do")
                                             .withForm(FieldList()
                                                           .add("wordId", u.wordId)
                                                           .add("spell", u.spell)
                                                           .add("shortDesc", nonBlank(u.shortDesc))
                                                           .add("shortDescCn", nonBlank(u.shortDescCn))
                                                           .add("longDesc", nonBlank(u.longDesc))
                                                           .add("pronounce", nonBlank(u.pronounce))
                                                           .add("americaPronounce", nonBlank(u.americaPronounce))
                                                           .add("britishPronounce", nonBlank(u.britishPronounce))
                                                           .add("popularity", text::parseInteger(text::trim(u.popularity)))),
                                         &Decode::text);
}

Task<Result<WordVo>> AdminEndpoints::getAdminWord(const std::string& spell) const {
  return _client.callResult<WordVo>(RestCall::get("/admin/getWord.do").withQuery(FieldList().add("spell", spell)),
                                    &Decode::object<WordVo>);
}

Task<Result<std::string>> AdminEndpoints::updateWord(const WordVo& word) const {
  // Sends the word as one JSON body, not as selected fields like updateDictWord. To change one
  // value, start from the word that getAdminWord returned, so that the rest of the body still
  // holds the current values.
  return _client.callResult<std::string>(
      RestCall::post("/admin/updateWord.do").withJson(nlohmann::json(word.toJson())), &Decode::text);
}

Task<Result<std::string>> AdminEndpoints::regenerateWordPronunciation(const std::string& wordId) const {
  return _client.callResult<std::string>(
      RestCall::post("/admin/regenerateWordPronunciation.do").withForm(FieldList().add("wordId", wordId)), &Decode::text);
}

Task<Result<std::vector<SentenceVo>>> AdminEndpoints::getWordSentences(const std::string& wordId) const {
  return _client.callResult<std::vector<SentenceVo>>(
      RestCall::get("/admin/getWordSentences.do").withQuery(FieldList().add("wordId", wordId)),
      Decode::listOfObjects<SentenceVo>());
}

Task<Result<std::string>> AdminEndpoints::updateAdminSentence(const std::string& id, const std::string& english,
                                                              const std::string& chinese) const {
  // Both texts are sent each time, even if one is unchanged, and neither passes through nonBlank,
  // so an empty string is not filtered out here.
  return _client.callResult<std::string>(
      RestCall::post("/admin/updateSentence.do")
          .withForm(FieldList().add("id", id).add("english", english).add("chinese", chinese)),
      &Decode::text);
}

Task<Result<std::string>> AdminEndpoints::deleteAdminSentence(const std::string& id) const {
  return _client.callResult<std::string>(
      RestCall::post("/admin/deleteSentence.do").withForm(FieldList().add("id", id)), &Decode::text);
}

Task<Result<SentenceVo>> AdminEndpoints::regenerateAdminSentence(const std::optional<std::string>& sentenceId,
                                                                 const std::string& wordId) const {
  // Without a sentenceId the form holds just wordId, so the request then names the word but no
  // sentence to replace.
  return _client.callResult<SentenceVo>(
      RestCall::post("/admin/regenerateSentence.do")
          .withForm(FieldList().add("sentenceId", sentenceId).add("wordId", wordId)),
      &Decode::object<SentenceVo>);
}

Task<Result<PagedResults<UserVo>>> AdminEndpoints::searchUsers(const std::string& keyword, std::int64_t pageNo,
                                                               std::int64_t pageSize, UserFilter filter) const {
  // The enum's numbers are part of the request: superAdmins goes out as filterType=2, so
  // renumbering UserFilter changes what the server is asked. The cast is needed because an enum
  // class does not convert to int by itself. The value all is sent as 0, not left out, while a
  // keyword of spaces is dropped.
  return _client.callResult<PagedResults<UserVo>>(RestCall::get("/admin/searchUsers.do")
                                                      .withQuery(FieldList()
                                                                     .add("keyword", nonBlank(keyword))
                                                                     .add("pageNo", pageNo)
                                                                     .add("pageSize", pageSize)
                                                                     .add("filterType", static_cast<int>(filter))),
                                                  Decode::paged<UserVo>(&Decode::object<UserVo>));
}

Task<Result<UserVo>> AdminEndpoints::getUserById(const std::string& userId) const {
  return _client.callResult<UserVo>(RestCall::get("/admin/getUserById.do").withQuery(FieldList().add("userId", userId)),
                                    &Decode::object<UserVo>);
}

Task<Result<std::string>> AdminEndpoints::deleteUser(const std::string& userId) const {
  return _client.callResult<std::string>(
      RestCall::del("/admin/deleteUser.do").withQuery(FieldList().add("userId", userId)), &Decode::text);
}

Task<Result<std::string>> AdminEndpoints::updateAdminPermission(const std::string& userId, std::optional<bool> isAdmin,
                                                                std::optional<bool> isSuperAdmin,
                                                                std::optional<bool> isInputor) const {
  // Each flag has three states: true and false are sent, absent is left out. Passing only
  // isAdmin=false sends userId and isAdmin and does not mention the other two roles. The three
  // flags share a type, so swapped arguments compile.
  return _client.callResult<std::string>(RestCall::post("/admin/updateAdminPermission.do")
                                             .withForm(FieldList()
                                                           .add("userId", userId)
                                                           .add("isAdmin", isAdmin)
                                                           .add("isSuperAdmin", isSuperAdmin)
                                                           .add("isInputor", isInputor)),
                                         &Decode::text);
}

}  // namespace vokra
