#pragma once
// The version and last sync time of the published content on this device (table sys_db_version):
// the single row "singleton".

#include <optional>

#include "app/db/dao/content_dao.h"

namespace vokra {

struct SysDbVersionData;

class SysDbVersionDao : public ContentDao {
 public:
  using ContentDao::ContentDao;
  std::string daoName() const override { return "SysDbVersionDao"; }
  const db::Table<SysDbVersionData>& sysDbVersion() const { return table<SysDbVersionData>(); }

  // Nothing until a version has been saved.
  Task<std::optional<SysDbVersionData>> getVersion();
  Task<void> saveVersion(SysDbVersionData row);
};

}  // namespace vokra
