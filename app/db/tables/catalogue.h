/*
 * Declares the row types of the catalogue from column lists written as macros. The links join a
 * group id to a dictionary id, while the tree itself comes from each group's own parent id.
 */
#pragma once
// The catalogue tree of the published dictionaries: groups and which dictionary stands in which group.

#include "app/db/table/declare.h"

namespace vokra {

// Each row gives the field, its SQL column, type, nullability and default. The define macro in
// catalogue.cc takes the same list, so a column is changed here once for both. A null parent_id
// leaves a group without a parent.
#define VOKRA_DICT_GROUPS_COLUMNS(C)                                        \
  C(id,           "id",            text,     notNull,  none)                \
  C(name,         "name",          text,     notNull,  none)                \
  C(parentId,     "parent_id",     text,     nullable, none)                \
  C(displayIndex, "display_index", integer,  notNull,  none)                \
  C(createTime,   "create_time",   dateTime, notNull,  now)                 \
  C(updateTime,   "update_time",   dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(DictGroup, DictGroupsCompanion, DictGroupsTable, VOKRA_DICT_GROUPS_COLUMNS, yes)

#define VOKRA_GROUP_AND_DICT_LINKS_COLUMNS(C)                               \
  C(groupId,    "group_id",    text,     notNull, none)                     \
  C(dictId,     "dict_id",     text,     notNull, none)                     \
  C(createTime, "create_time", dateTime, notNull, now)                      \
  C(updateTime, "update_time", dateTime, notNull, now)
VOKRA_DB_DECLARE_TABLE(GroupAndDictLink, GroupAndDictLinksCompanion, GroupAndDictLinksTable,
                       VOKRA_GROUP_AND_DICT_LINKS_COLUMNS, yes)

}  // namespace vokra
