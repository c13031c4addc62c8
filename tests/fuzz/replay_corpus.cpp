// Runs the fuzz target once over each file of the corpus directories named
// on the command line, as libFuzzer runs a seed corpus, so that a build
// without libFuzzer still puts the target through its seeds. A broken rule
// aborts, as it does under libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern const char* replayedFile;

int main(int argc, char** argv) {
  int inputs = 0;
  for (int i = 1; i < argc; ++i)
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      std::ifstream file(entry.path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>()};
      const std::string path = entry.path().string();
      std::printf("%s\n", entry.path().filename().string().c_str());
      replayedFile = path.c_str();
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++inputs;
    }
  std::printf("%d inputs, no rule broken\n", inputs);
  return inputs > 0 ? 0 : 1;
}
