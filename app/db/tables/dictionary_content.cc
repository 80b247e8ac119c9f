#include "app/db/tables/dictionary_content.h"

#include <SQLiteCpp/Database.h>

#include "app/db/tables/catalogue.h"
#include "app/db/tables/cigens.h"
#include "app/db/tables/images.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/phrases.h"
#include "app/db/tables/sys_data.h"
#include "app/db/tables/word_relations.h"
#include "app/db/tables/words.h"

namespace vokra {

const std::vector<const db::TableInfo*>& dictionaryContentTables() {
  static const std::vector<const db::TableInfo*> tables = {
      &Word::tableInfo(),          &Dict::tableInfo(),          &DictWord::tableInfo(),
      &DictGroup::tableInfo(),     &GroupAndDictLink::tableInfo(), &MeaningItem::tableInfo(),
      &Sentence::tableInfo(),      &SimilarWord::tableInfo(),   &Synonym::tableInfo(),
      &VerbTense::tableInfo(),     &Cigen::tableInfo(),         &CigenWordLink::tableInfo(),
      &WordImage::tableInfo(),     &WordCoreImage::tableInfo(), &WordPhrase::tableInfo(),
      &SysDbVersionData::tableInfo(), &PcaProjectionConfig::tableInfo(),
  };
  return tables;
}

void createDictionaryContentTables(SQLite::Database& db) {
  for (const db::TableInfo* t : dictionaryContentTables()) {
    db::TableCore(db, *t, {}).createTable();
  }
}

}  // namespace vokra
