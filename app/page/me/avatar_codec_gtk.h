#pragma once
// The avatar's image codec, on gdk-pixbuf.

#include <string>

namespace vokra {

// PNG of the image's first frame, upright, drawn at `MeAccountActions::avatarSize` of its size (longer
// side 300, smaller images enlarged); throws when the bytes are no image. Blocking.
std::string encodeAvatarPng(const std::string& bytes);

}  // namespace vokra
