/* Runs instructions one at a time on machine states that it reads from
 * standard input, and writes the states they leave.
 *
 * The probes (probes.S, written by a rig of this folder for one
 * instruction set) each load every register from probe_in, run their instruction and
 * store every register to probe_out, with the word probe_outcome saying
 * where control went: 0 on to the next instruction, 1 to the probe's
 * "taken" label.  A probe whose instruction traps (a load from an address
 * that is not mapped, say) comes back here through the signal handler
 * with the outcome 0x100 plus the signal's number.  probe_mem is the memory that the probes' registers
 * point into; a state is its registers (STATE_SIZE bytes, the layout the
 * probes use) followed by that memory (MEMORY_SIZE bytes).
 *
 * Standard input holds jobs, each the runs of one probe on one base state:
 *   u32 probe, u32 flips, STATE_SIZE + MEMORY_SIZE bytes: the base state,
 *   u32 changes, then changes times: u32 flip, u32 side, u32 offset,
 *   u32 length, length bytes
 * where a flip is a pair of runs that differ in one input (the bytes from
 * offset to offset + length): side 0 changes the base state before its
 * first run (or nothing, where no change names side 0 of the flip), side 1
 * before its second.  For each job standard output gets the base state's
 * run (u64 outcome, STATE_SIZE + MEMORY_SIZE bytes), then for each flip
 * 0 .. flips - 1 the bytes that differ between its two runs: u8 status (1:
 * both ran without a trap, 3: and their outcomes differ), u8 0, u16 count,
 * then count times u16 offset, u8 exclusive or of the two bytes, u8 0.  The
 * flip's own input bytes are left out where the instruction leaves them as
 * they were in both runs.  Values are in the machine's byte order. */

#define _GNU_SOURCE
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define BLOCK (STATE_SIZE + MEMORY_SIZE)
_Static_assert(BLOCK < 65536, "offsets are 16 bits");
#define MAX_FLIPS 1024
#define TRAPPED 0x100
#define MAX_CHANGES 4096

extern unsigned char probe_in[STATE_SIZE], probe_out[STATE_SIZE], probe_mem[MEMORY_SIZE];
extern volatile uint64_t probe_outcome;
extern void probe_reset(void);
extern void (*const probe_table[])(void);
extern const uint32_t probe_count;

static sigjmp_buf back;

static void trapped(int signal) {
  probe_outcome = TRAPPED + (uint64_t)signal;
  siglongjmp(back, 1);
}

static void read_exactly(void *buffer, size_t size) {
  if (fread(buffer, 1, size, stdin) != size) {
    fprintf(stderr, "driver: input ends inside a job\n");
    exit(2);
  }
}

static void write_exactly(const void *buffer, size_t size) {
  if (fwrite(buffer, 1, size, stdout) != size) {
    fprintf(stderr, "driver: cannot write its output\n");
    exit(2);
  }
}

/* One run of a probe on a state; the state it leaves in after. */
static uint64_t run(uint32_t probe, const unsigned char *state, unsigned char *after) {
  memcpy(probe_in, state, STATE_SIZE);
  memcpy(probe_mem, state + STATE_SIZE, MEMORY_SIZE);
  memset(probe_out, 0, STATE_SIZE);
  probe_outcome = 3;
  if (sigsetjmp(back, 1) == 0)
    probe_table[probe]();
  probe_reset();
  memcpy(after, probe_out, STATE_SIZE);
  memcpy(after + STATE_SIZE, probe_mem, MEMORY_SIZE);
  return probe_outcome;
}

struct change {
  uint32_t flip, side, offset, length;
  unsigned char *bytes;
};

struct entry {
  uint16_t offset;
  uint8_t bits, zero;
};

static unsigned char base[BLOCK], base_after[BLOCK], first_in[BLOCK], first[BLOCK], second[BLOCK],
    work[BLOCK];
static struct change changes[MAX_CHANGES];
static unsigned char pool[1 << 20];
static struct entry listed[BLOCK];

static void apply(uint32_t flip, uint32_t side, uint32_t count, unsigned char *state) {
  memcpy(state, base, BLOCK);
  for (uint32_t i = 0; i < count; ++i)
    if (changes[i].flip == flip && changes[i].side == side)
      memcpy(state + changes[i].offset, changes[i].bytes, changes[i].length);
}

static int has_side(uint32_t flip, uint32_t side, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (changes[i].flip == flip && changes[i].side == side)
      return 1;
  return 0;
}

int main(void) {
  static unsigned char alternate[1 << 16];
  stack_t stack = {.ss_sp = alternate, .ss_size = sizeof alternate, .ss_flags = 0};
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = trapped;
  action.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (sigaltstack(&stack, NULL) != 0)
    return 2;
  const int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
  for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i)
    if (sigaction(signals[i], &action, NULL) != 0)
      return 2;

  uint32_t header[2];
  while (fread(header, sizeof header[0], 2, stdin) == 2) {
    uint32_t probe = header[0], flips = header[1], count;
    if (probe >= probe_count || flips > MAX_FLIPS) {
      fprintf(stderr, "driver: a job out of range\n");
      return 2;
    }
    read_exactly(base, BLOCK);
    read_exactly(&count, sizeof count);
    if (count > MAX_CHANGES) {
      fprintf(stderr, "driver: too many changes\n");
      return 2;
    }
    size_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t head[4];
      read_exactly(head, sizeof head);
      if (head[0] >= flips || head[1] > 1 || head[2] > BLOCK || head[3] > BLOCK - head[2]
          || used + head[3] > sizeof pool) {
        fprintf(stderr, "driver: a change out of range\n");
        return 2;
      }
      changes[i] = (struct change){head[0], head[1], head[2], head[3], pool + used};
      read_exactly(pool + used, head[3]);
      used += head[3];
    }
    uint64_t outcome = run(probe, base, base_after);
    write_exactly(&outcome, sizeof outcome);
    write_exactly(base_after, BLOCK);
    for (uint32_t f = 0; f < flips; ++f) {
      uint8_t status = 0;
      uint16_t n = 0;
      uint64_t before = outcome, after = TRAPPED;
      size_t lo = BLOCK, hi = 0;
      for (uint32_t i = 0; i < count; ++i)
        if (changes[i].flip == f) {
          lo = changes[i].offset < lo ? changes[i].offset : lo;
          hi = changes[i].offset + changes[i].length > hi ? changes[i].offset + changes[i].length : hi;
        }
      if (has_side(f, 1, count)) {
        if (has_side(f, 0, count)) {
          apply(f, 0, count, first_in);
          before = run(probe, first_in, first);
        } else {
          memcpy(first_in, base, BLOCK);
          memcpy(first, base_after, BLOCK);
        }
        apply(f, 1, count, work);
        after = run(probe, work, second);
      }
      if (before < TRAPPED && after < TRAPPED) {
        status = before != after ? 3 : 1;
        int untouched = memcmp(first + lo, first_in + lo, hi - lo) == 0
                        && memcmp(second + lo, work + lo, hi - lo) == 0;
        for (size_t b = 0; b < BLOCK; ++b) {
          uint8_t x = first[b] ^ second[b];
          if (x && !(untouched && b >= lo && b < hi))
            listed[n++] = (struct entry){(uint16_t)b, x, 0};
        }
      }
      uint8_t head[2] = {status, 0};
      write_exactly(head, 2);
      write_exactly(&n, sizeof n);
      write_exactly(listed, n * sizeof listed[0]);
    }
  }
  return fflush(stdout) == 0 ? 0 : 2;
}
