#pragma once

#include "engine/plugin_registry.h"

// Registers the native plugins on the view's registry, in their fixed order.
void register_plugins(vokra::engine::PluginRegistry& registry);
