// Stands in for libFuzzer's driver in the sanitizer builds of the tests: runs the target once
// over each file named on the command line, or over each file of a named directory, in name
// order. A missing or empty corpus fails, so a test never passes on nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a target; weak so that a target without it still links.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

namespace fs = std::filesystem;

// The files an argument names: itself, or the regular files of the directory it names.
bool CollectInputs(const fs::path& arg, std::vector<fs::path>& inputs) {
  std::error_code err;
  if (!fs::is_directory(arg, err)) {
    if (!fs::is_regular_file(arg, err)) return false;
    inputs.push_back(arg);
    return true;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(arg, err)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (err) return false;
  std::sort(files.begin(), files.end());
  inputs.insert(inputs.end(), files.begin(), files.end());
  return true;
}

bool ReadFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; i++) {
    if (!CollectInputs(argv[i], inputs)) {
      std::fprintf(stderr, "replay: %s: not a readable file or directory\n", argv[i]);
      return 1;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE... (no inputs found)\n", argv[0]);
    return 1;
  }
  std::string bytes;
  for (const auto& path : inputs) {
    if (!ReadFile(path, bytes)) {
      std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
      return 1;
    }
    // Printed first, so that a crash names its input.
    std::fprintf(stderr, "replay: %s\n", path.c_str());
    // A heap copy of exactly the input's size, so the sanitizers catch a read past its end;
    // never a null pointer, even for an empty input.
    auto data = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
  }
  std::fprintf(stderr, "replay: %zu inputs\n", inputs.size());
  return 0;
}
