// The drop file is the board's, and its handle the caller's choice: whatever its bytes, the
// reader never fails but in words, and the folder it names is one plain name on drive C:.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/host/drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace grivelholm::platform::host;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const DropFileReading reading = ParseDropFile(bytes);
  if (!reading.ok) {
    FUZZ_CHECK(!reading.error.empty());
    for (char c : reading.error) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    return 0;
  }
  FUZZ_CHECK(!reading.caller.handle.empty());
  FUZZ_CHECK(reading.caller.secondsLeft >= 0);
  const std::string folder = CallerFolderName(reading.caller);
  FUZZ_CHECK(!folder.empty() && folder.size() <= 64);
  FUZZ_CHECK(folder != "." && folder != "..");
  for (char c : folder) {
    FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
  }
  return 0;
}
