// ViloRoutine: reference geometry of the images and the block dialogue.
#pragma once

#include "vilopack/image/vilo_image.h"
#include "vilopack/option/vilo_option.h"

// "ViloRoutine : V1.54 Tessmor 2016-04-01"; also the module name that the
// block dialogue announces to the error record.
const char *ViloRoutineVersion();

// ------------------------------------------------------- block dialogue

// The standard dialogue of image blocks block_1st..block_lst (the output
// block 0 takes part when block_1st <= 0): input file names (opened to find
// their image numbers: an unset First or Last takes the first or last image
// present, as a value, not as a given option), the output name (default:
// input 1's name with Extension, or "output.ryl"), the image range of input
// 1, the first images of the other inputs, then the output header (from
// input 1's header and InitFunction) and the questions for the output dummy
// and dimensions, shown with the header's values. The input files are
// closed again. Statuses: those of the questions and of opening the inputs
// (FileNotFound for a missing input).
void ArgvBlocks(CmdBlk *pcb, ImgBlk ib[], ImgHeadBlk ihb[], ViloImageFunction InitFunction,
                const char *Extension, int block_1st, int block_lst, int *pstatus);
// ArgvBlocks without initialisation function and extension.
void ArgvFilenames(CmdBlk *pcb, ImgBlk ib[], ImgHeadBlk ihb[], int block_1st, int block_lst,
                   int *pstatus);
