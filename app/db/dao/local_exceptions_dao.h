#pragma once
// The errors recorded on this device by the error handler. Insert only; never change-logged.

#include "app/db/dao/dao_base.h"

namespace vokra {

struct LocalException;

class LocalExceptionsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "LocalExceptionsDao"; }

  Task<void> insertException(LocalException row);
};

}  // namespace vokra
