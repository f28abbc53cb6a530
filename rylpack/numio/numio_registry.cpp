// Registry operations, list releases, counts and size reports of programs.
#include <cctype>

#include "rylpack/numio/numio_internal.h"

namespace {

// Converts a container's size to rlong, so that the counts and the size reports below share one
// signed type.
template <class List>
rlong count(const List &list) {
  return static_cast<rlong>(list.size());
}

// Picks a list by mode: 0 the instruction list, 1 the compiled list, 2 the compiled list unless it
// is empty (then the instruction list). Any other mode gives null, which the counting callers turn
// into 0.
const std::vector<NumInstr> *instruction_list(const NumProg *program, int mode) {
  switch (mode) {
    case 0: return &program->InstructionList;
    case 1: return &program->CompiledList;
    case 2:
      return program->CompiledList.empty() ? &program->InstructionList : &program->CompiledList;
    default: return nullptr;
  }
}

// True when an instruction of `list` reads one of the program's variables.
bool reads_variables(const NumProg *program, const std::vector<NumInstr> &list) {
  for (const NumInstr &ins : list) {
    if (ins.Command != NumCmd::PUSHADDR || !ins.Address) continue;
    for (const NumVar &v : program->VariableList)
      if (ins.Address == &v.Value) return true;
  }
  return false;
}

}  // namespace

void numprog_init() {}

// Returns the registered program of that name, or makes a new one. It gives -1 on a null name or
// when numprog_new fails, and *pprogram stays null in both cases.
int numprog_insert(const char *Name, NumProg **pprogram) {
  if (pprogram) *pprogram = nullptr;
  if (!Name) return -1;
  NumProg *program = numprog_search_registry(Name);
  if (!program) program = numprog_new(Name);
  if (!program) return -1;
  if (pprogram) *pprogram = program;
  return 0;
}

// Returns 0 whether or not the name is found; a miss shows only as a null *pprogram.
int numprog_search(const char *Name, NumProg **pprogram) {
  if (pprogram) *pprogram = nullptr;
  if (!Name) return -1;
  if (pprogram) *pprogram = numprog_search_registry(Name);
  return 0;
}

// A null name empties the whole registry. Otherwise the result is numprog_free's, which also
// receives null when the name is not registered.
int numprog_remove(const char *Name) {
  if (Name) return numprog_free(numprog_search_registry(Name));
  numio_registry().clear();
  return 0;
}

std::string numprog_newstr(const char *s) { return s ? std::string(s) : std::string(); }

// Null, an empty string and one made only of whitespace (for example " \t") all count as empty.
int numprog_is_empty(const char *s) {
  if (!s) return 1;
  for (; *s; ++s)
    if (!std::isspace(static_cast<unsigned char>(*s))) return 0;
  return 1;
}

int numprog_free_variable_list(NumProg *program) {
  if (!program) return 0;
  numio_quick_forget(program);
  // An instruction that reads a variable would point into released memory.
  if (reads_variables(program, program->InstructionList)) program->InstructionList.clear();
  // The same holds for the compiled list, which is checked on its own.
  if (reads_variables(program, program->CompiledList)) program->CompiledList.clear();
  program->VariableList.clear();
  return 0;
}

int numprog_free_accumulator_list(NumProg *program) {
  if (!program) return 0;
  numio_quick_forget(program);
  // Cleared first so that it never points into the released register cells.
  program->CurrentAccumulator = nullptr;
  program->AccumulatorList.clear();
  return 0;
}

int numprog_free_instruction_list(NumProg *program, int mode) {
  // The mode is checked before the program, so a bad mode gives -1 even for a null program. Mode
  // 2, which the counts accept, is refused here.
  if (mode != 0 && mode != 1) return -1;
  if (!program) return 0;
  // Only releasing the instruction list calls numio_quick_forget; clearing the compiled list does
  // not.
  if (mode == 0) numio_quick_forget(program);
  (mode == 0 ? program->InstructionList : program->CompiledList).clear();
  return 0;
}

rlong num_prog_variables(const NumProg *program) {
  return program ? count(program->VariableList) : 0;
}

rlong num_prog_accumulators(const NumProg *program) {
  return program ? count(program->AccumulatorList) : 0;
}

rlong num_prog_instructions(const NumProg *program, int mode) {
  if (!program) return 0;
  const std::vector<NumInstr> *list = instruction_list(program, mode);
  return list ? count(*list) : 0;
}

rlong num_prog_variable_size(const NumProg *program) {
  return num_prog_variables(program) * static_cast<rlong>(sizeof(NumVar));
}

rlong num_prog_accumulator_size(const NumProg *program) {
  return num_prog_accumulators(program) * static_cast<rlong>(sizeof(NumAccu));
}

rlong num_prog_instruction_size(const NumProg *program, int mode) {
  return num_prog_instructions(program, mode) * static_cast<rlong>(sizeof(NumInstr));
}

// Counts the struct, the name and each variable key with one terminating byte apiece, the
// variables, the registers, and both instruction lists (modes 0 and 1, not mode 2). For example,
// name "ab" adds 3 and key "x" adds 2.
rlong num_prog_size(const NumProg *program) {
  if (!program) return 0;
  rlong size = static_cast<rlong>(sizeof(NumProg) + program->Name.size() + 1);
  size += num_prog_variable_size(program);
  for (const NumVar &v : program->VariableList) size += static_cast<rlong>(v.Key.size() + 1);
  size += num_prog_accumulator_size(program);
  size += num_prog_instruction_size(program, 0) + num_prog_instruction_size(program, 1);
  return size;
}

rlong num_prog_size_all() {
  rlong size = 0;
  for (const auto &entry : numio_registry()) size += num_prog_size(entry.second.get());
  return size;
}
