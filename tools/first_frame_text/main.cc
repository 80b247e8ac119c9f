// Writes the splash's first-frame texts to the file that the runner lays out while the toolkit starts.
#include <fstream>
#include <iostream>

#include "app/state/first/models/first_frame_text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vokra_first_frame_text <output file>\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << vokra::splashFirstFrameTextFile();
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
