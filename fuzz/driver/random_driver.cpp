// Stand-in for libFuzzer where clang's fuzzer runtime is not used: feeds the
// target seeded random inputs of varied length and byte mix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  std::mt19937 rng(12345);
  // Bytes that matter to the kit's parsers, mixed with uniform noise.
  const uint8_t interesting[] = {'|', '0', '1', '9', 'C', 'R', 'c', 'r', 27, '[', ';', 'm', 'H', 'J',
                                 13,  10,  8,   9,   12,  7,   0,   '$', '-', ' ', 14,  15,  255, 26};
  std::vector<uint8_t> buf;
  for (long i = 0; i < runs; ++i) {
    size_t len = rng() % (i % 10 == 0 ? 4096 : 300);
    buf.resize(len);
    for (auto& b : buf)
      b = (rng() % 3 == 0) ? static_cast<uint8_t>(rng()) : interesting[rng() % sizeof interesting];
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  return 0;
}
