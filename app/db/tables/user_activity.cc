/*
 * Defines the bookmark, check-in and operation log tables from the header's column lists.
 */
#include "app/db/tables/user_activity.h"

#include "app/db/table/define.h"

namespace vokra {

// The key covers only id, so the UNIQUE constraint is what rejects a second bookmark of the same
// name under a new id.
VOKRA_DB_DEFINE_TABLE(BookMark, BookMarksCompanion, VOKRA_BOOK_MARKS_COLUMNS, yes,
                      .sqlName = "book_marks", .primaryKey = {"id"},
                      .constraints = {"UNIQUE (user_id, book_mark_name)"})

VOKRA_DB_DEFINE_TABLE(Daka, DakasCompanion, VOKRA_DAKAS_COLUMNS, yes,
                      .sqlName = "dakas", .primaryKey = {"user_id", "for_learning_date"})

VOKRA_DB_DEFINE_TABLE(UserOper, UserOpersCompanion, VOKRA_USER_OPERS_COLUMNS, yes,
                      .sqlName = "user_opers", .primaryKey = {"id"})

}  // namespace vokra
