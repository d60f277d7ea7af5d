// What every fuzz target shares: a private working directory, standard output sent to
// /dev/null, a way to run a stage that may stop the run and get control back, and checks that
// abort with a message (libFuzzer then keeps the input as a crash).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/RunState.h"

namespace zantu::fuzz {

// Once per process, from LLVMFuzzerInitialize: makes a private directory (under
// $ZANTU_FUZZ_SCRATCH, else /dev/shm when there is one, else /tmp), sends standard output to
// /dev/null, detaches from the controlling terminal so that no pause can wait for a key, and sets
// the process end hook. The working directory stays (libFuzzer's own paths may be relative to it).
void PrepareHarness();

// The private directory (a host path) and a host path inside it.
const std::string& SandboxDirectory();
std::string SandboxPath(std::string_view name);
// Writes bytes to a file in the private directory.
void WriteSandboxFile(std::string_view name, std::string_view bytes);
// Removes everything the private directory holds (files only: a target never makes more).
void EmptySandbox();

// What a run's stop threw instead of ending the process.
struct RunStopped {
  int Code;
};

// Calls stage; false when it stopped the run, with the exit code in code.
template <typename Stage>
bool RunsThrough(Stage&& stage, int& code) {
  try {
    stage();
    return true;
  } catch (const RunStopped& stopped) {
    code = stopped.Code;
    return false;
  }
}

// Gives back what a run took (tables, an open report file) whether or not it stopped.
void ReleaseRun(RunState& state);

// Aborts with the message and the bytes (escaped) when condition is false.
void Check(bool condition, std::string_view what, std::string_view bytes = {});

// Bytes as a readable C-like literal.
std::string Escaped(std::string_view bytes);

// The number of descriptors open in this process.
int OpenDescriptors();

// An origin table entry of the reference models: the text and its count.
struct ModelEntry {
  std::string Text;
  std::int32_t Count = 1;
  bool operator==(const ModelEntry&) const = default;
};
std::vector<ModelEntry> TableOf(const RunState& state);
// Origins in order of collection as the run keeps them while collecting: one entry per exact
// text, in order of first collection, counting its origins.
std::vector<ModelEntry> Collapsed(const std::vector<ModelEntry>& collected);
// Puts the entries into the run's table as they stand, one entry each (the table is replaced).
void FillTable(RunState& state, const std::vector<ModelEntry>& entries);
// Compares the run's table with the model's; aborts on the first difference.
void CheckTable(const RunState& state, const std::vector<ModelEntry>& model, std::string_view what,
                std::string_view input);

}  // namespace zantu::fuzz
