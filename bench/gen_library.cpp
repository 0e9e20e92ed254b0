// Writes a synthetic library for trying the program by hand:
//   bench_gen_library <folder> [N]       (default N: 40)
#include <cstdio>
#include <cstdlib>

#include "bench/synth_library.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> [N]\n", argv[0]);
    return 2;
  }
  int n = argc > 2 ? std::atoi(argv[2]) : 40;
  auto st = vyr::bench::make_library(argv[1], n > 0 ? n : 40);
  std::printf("%d games (%d finished), %d archives, %ld files in %s\n", st.games, st.finished, st.archives, st.files,
              argv[1]);
  return 0;
}
