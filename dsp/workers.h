// A small pool of persistent worker threads for splitting one transform.
//
// Handing work to a parked thread costs about half a 230-point transform,
// to a spinning one well under a microsecond. So a job wakes only the
// workers its size pays for (one for a 230-point transform, none below 8
// blocks), and a worker that finishes a job spins (with a pause instruction)
// for a few microseconds, where the next transform of the same record finds
// it, and then parks: an idle program, or one drawing, uses no CPU on them.
// Blocks are claimed one at a time, the caller claiming too, so a worker
// that is late or asleep only means the others do more; every block runs
// exactly once. Not reentrant across callers: a second concurrent caller
// runs its blocks alone.
#pragma once

namespace ecg {

// How many workers a job enlists: as many as its size pays for (one per 8
// blocks; fewer than 8 blocks run on the caller alone), or every worker
// that can have a block (for tests and benchmarks that split small jobs on
// purpose).
enum class Enlist { by_size, all };

// Runs body(job, b) once for every b in [0, blocks), on the calling thread
// and the workers `enlist` gives, and returns when all have run. blocks >= 0;
// more than 255 run on the caller alone.
void run_blocks(int blocks, void (*body)(const void* job, int block), const void* job,
                Enlist enlist = Enlist::by_size);

// Threads that may take part in run_blocks besides the caller: 0 when the
// machine has one core, else hardware threads - 1, at most 7.
int worker_count();

}  // namespace ecg
