// Stand-in for libFuzzer where clang's fuzzer runtime is not used: runs the
// target's seed inputs first (every file in each directory named after the
// count), then feeds it seeded random inputs of varied length and byte mix.
//   fuzz_<name> <runs> [seed directory...]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Every regular file under dir, as one input each. A seed directory that
// cannot be read is an error: the seeds are part of the test.
bool RunSeeds(const char* dir) {
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error);
  if (error) {
    std::fprintf(stderr, "cannot read seed directory %s: %s\n", dir, error.message().c_str());
    return false;
  }
  for (const auto& entry : it) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  for (int i = 2; i < argc; ++i)
    if (!RunSeeds(argv[i])) return 2;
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
