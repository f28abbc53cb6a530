/*
 * Prints a program's help on standard output. ShowHelp always prints the usage; long help adds the
 * module versions, data types, command and image option lists, block counts, modes, system words,
 * expression variables and header keys. ImgBlkLen decides which image-related parts appear.
 */
#include "vilopack/help/vilo_help.h"

#include <cstdio>

#include "rylpack/numio/numio.h"
#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "vilopack/definition/vilo_definition.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/input/vilo_input.h"
#include "vilopack/replacekey/vilo_replacekey.h"
#include "vilopack/routine/vilo_routine.h"

namespace {

// Where users write to about the programs.
const char *const kContact =
    "Contact : bandtools maintainers <bandtools-maintainers@lists.example.org>";

}  // namespace

void ShowViloImage() {
  std::printf("\n%s\n%s\n", "Predefined variables in expressions:", ViloImageShow());
}

void ShowReplaceKeys() {
  std::printf("\n%s\n%s\n", "The following keys in square brackets are replaced by parameters:",
              replacekey_show());
}

void ShowHelp(const CmdBlk *pcb) {
  ShowUsage(pcb);
  // Help.V of zero means short help, which is the usage only.
  if (!pcb->Help.V) return;

  std::printf("\n%s\n", ViloDefinitionVersion());
  const char *const versions[] = {
      reference_version(), ViloErrorVersion(), ViloInputVersion(),
      ViloOptionVersion(), ViloImageVersion(), ViloRoutineVersion(),
      numio_version(),     rylio_version(),    kContact,
  };
  for (const char *v : versions) std::printf("%s\n", v);

  ShowDataTypes();

  std::printf("\nList of options [<num of parameters>,<type>]");
  ShowOptions("-", pcb->co.data());
  // Output options need at least one image block and input options "-i<n>" a second one, since
  // block 0 is the output and blocks 1 and up are the inputs.
  if (pcb->ImgBlkLen > 0 && !pcb->io.empty()) ShowOptions("-o", pcb->io.data());
  if (pcb->ImgBlkLen > 1 && !pcb->io.empty()) ShowOptions("-i<n>", pcb->io.data());

  std::printf("\nNumber of image blocks            : %d\n", pcb->ImgBlkLen);
  if (pcb->ImgBlkLen > 1)
    std::printf("Maximum number <n> of input blocks: %d\n", pcb->ImgBlkLen - 1);
  if (pcb->ImgBlkLen > 0) std::printf("Dummy file name                   : %s\n", "/dev/null");

  std::printf("\n");
  if (pcb->ImgBlkLen > 0) ShowModes();
  ShowSys();
  ShowViloImage();
  ShowReplaceKeys();
}
