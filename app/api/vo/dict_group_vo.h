#pragma once
// A node of the tree of word-book groups (the tabs of the book selection), as the server lists them
// flat and as the word-book screens build them locally.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/learning_vo.h"
#include "app/api/vo/vo_json.h"

namespace vokra {

// Group dates are ISO-8601 text only.
#define VOKRA_DICT_GROUP_VO_FIELDS(F)        \
  F(id, Req, Text)                           \
  F(name, Req, Text)                         \
  F(parentId, Opt, Text)                     \
  F(displayIndex, Opt, Int)                  \
  F(dicts, Opt, ListOf<DictVo>)              \
  F(dictGroup, Ptr, Obj<DictGroupVo>)        \
  F(childGroups, Opt, ListOf<DictGroupVo>)   \
  F(allDicts, Opt, ListOf<DictVo>)           \
  F(createTime, Opt, IsoDate)                \
  F(updateTime, Opt, IsoDate)
struct DictGroupVo {
  VOKRA_DICT_GROUP_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(DictGroupVo)
  VOKRA_VO_WRITER

  static DictGroupVo make(std::string id, std::string name, std::optional<std::vector<DictVo>> dicts) {
    DictGroupVo g;
    g.id = std::move(id);
    g.name = std::move(name);
    g.dicts = std::move(dicts);
    return g;
  }
};

// The root of a flat group list: the group named "root", else the first without a parent.
const DictGroupVo* dictGroupRoot(const std::vector<DictGroupVo>& groups);
// The groups whose parent is `parentId`, by displayIndex (absent as 0), ties in list order.
std::vector<const DictGroupVo*> childGroupsOf(const std::vector<DictGroupVo>& groups, const std::string& parentId);

}  // namespace vokra
