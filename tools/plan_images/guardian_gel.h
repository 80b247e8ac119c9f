#pragma once
// The guardian pet's layers (body, glowing core) and its four mood faces, each 581 × 1116 PNG with
// transparency, under <assets>/images/pet/.

#include <filesystem>

// The number of pictures that could not be written.
int drawGuardianGel(const std::filesystem::path& assets);
