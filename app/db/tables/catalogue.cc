/*
 * Defines the two catalogue tables; the link table's key is the pair of group and dictionary, so a
 * dictionary can stand in several groups but once in each.
 */
#include "app/db/tables/catalogue.h"

#include "app/db/table/define.h"

namespace vokra {

VOKRA_DB_DEFINE_TABLE(DictGroup, DictGroupsCompanion, VOKRA_DICT_GROUPS_COLUMNS, yes,
                      .sqlName = "dict_groups", .primaryKey = {"id"})
VOKRA_DB_DEFINE_TABLE(GroupAndDictLink, GroupAndDictLinksCompanion, VOKRA_GROUP_AND_DICT_LINKS_COLUMNS, yes,
                      .sqlName = "group_and_dict_links", .primaryKey = {"group_id", "dict_id"})

}  // namespace vokra
