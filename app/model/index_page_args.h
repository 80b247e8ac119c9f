#pragma once
// The optional extra value of "/index": the home tab to show (study when the route carries none).

#include "app/model/nav_tab_config.h"

namespace vokra {

struct IndexPageArgs {
  NavTabKey tab = NavTabKey::study;
};

}  // namespace vokra
