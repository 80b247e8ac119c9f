#pragma once
// The server profiles belong to the api floor, which chooses the hosts; include "app/api/config.h".
// This header keeps older includes compiling.
#include "app/api/config.h"
