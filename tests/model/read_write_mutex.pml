/* The handshakes between ReadWriteMutex's readers and a writer
 * (src/sync/read_write_mutex.cpp), as a model for spin.
 *
 * Two readers and a writer. The first reader has a reader slot: it records
 * its hold in its slot's entry while the read bias is on, and otherwise
 * counts it in the state word. The second has no slot and always counts its
 * hold. A reader that holds the lock through the state word may turn the
 * bias on (in a fenced epoch; the lock does so only when it finds another
 * reader inside, which the model leaves open); a reader that holds it in its
 * slot in a fenced epoch may move the lock to a process-wide epoch. A reader
 * that finds a writer either sees the writer state clear while it spins, or
 * reads the parking word, sets the sleepers bit, looks once more and, if the
 * writer is still there, parks until the parking word changes (futex
 * semantics: it sleeps only while the word holds what it read). The writer
 * takes the writer state, waits for the counted readers to leave, then, if
 * the bias is on, clears it with an exchange, issues the barrier of the epoch
 * it ended (the heavy barrier for a process-wide epoch, its own fence for a
 * fenced one) and waits until no entry holds the lock. Either wait spins
 * until done, or reads the drain word, sets the drain-sleeper bit, issues
 * the heavy barrier, looks once more and parks until the drain word changes;
 * a leaving reader that sees the bit changes the drain word. When readers
 * waited for it, the writer turns the bias on (fenced) before it clears the
 * writer state, with the sleepers bit in the same read-modify-write; if that
 * bit was set it changes the parking word and wakes the sleepers. The writer
 * may stop after any release.
 *
 * The bias word: 0 off, else epoch * 2 + kind (1: process-wide). Epochs
 * count 1, 2, 3, 1, ... here (2^31 of them in the lock).
 *
 * Memory: the first reader's stores to its entry pass through a store buffer
 * of two places (x86's total store order): its later loads may read memory
 * before its earlier stores reach it. Read-modify-writes (the fenced
 * epoch's exchange too) drain the buffer first. The light barrier of a
 * process-wide epoch is a compiler barrier only; the heavy barrier drains
 * the reader's buffer (what the process-wide barrier guarantees for every
 * running thread). Built with -DFALLBACK, where the platform has no
 * process-wide barrier: no epoch is process-wide, the light barrier waits
 * for its own buffer to drain and the heavy barrier is the writer's own
 * fence. The writer's own stores and every read-modify-write are
 * sequentially consistent.
 *
 * Checked: readers and writers never share the lock (assertions); while the
 * first reader holds its entry, the bias is on or a writer waits for it (so
 * that a release that finds neither may skip the slot); and no
 * wake-up is lost, neither the writer's nor a reader's (readers and the
 * writer may stop between holds; a lost wake-up then leaves a thread asleep
 * for good: an invalid end state). Each parking word is modelled by one flag
 * per thread that parks on it, set when the word changes after that thread
 * read it. */

bool entry;
chan buffer = [2] of { bool };
byte bias;          /* the bias word */
byte nextBias = 2;  /* epoch 1, fenced */
byte counted;       /* readers counted in the state word */
bool writer;        /* kWriter */
bool drainSleeper;  /* kDrainSleeper */
bool drainWoken;    /* the drain word changed since the writer read it */
bool sleepers;      /* kSleepers */
bool wokenWithSlot; /* the parking word changed since each reader read it */
bool wokenWithoutSlot;
byte readersInside;
bool writerInside;

#define NEXT_EPOCH(b, kind) ((((b) / 2) % 3 + 1) * 2 + (kind))
#define FENCED(b) ((b) % 2 == 0)

proctype StoreBuffer() {
  bool value;
end:
  do
  :: atomic { buffer?value -> entry = value }
  od
}

inline Drained() { empty(buffer) }

#ifdef FALLBACK
inline LightBarrier() { Drained() }
inline HeavyBarrier() { skip }
#else
inline LightBarrier() { skip }
inline HeavyBarrier() {
  atomic {
    do
    :: buffer?value -> entry = value
    :: empty(buffer) -> break
    od
  }
}
#endif

/* The fenced epoch's exchange drains the buffer; the process-wide one's
 * store waits in it. */
inline StoreEntry(value, fenced) {
  if
  :: fenced -> atomic { Drained() -> entry = value }
  :: else -> buffer!value; LightBarrier()
  fi
}

/* The drain word's increment drains the reader's buffer; the wake-up
 * reaches the writer only if it parks after reading the word's old value,
 * and is lost otherwise. */
inline WakeDrainingWriter() {
  atomic { Drained() -> drainWoken = true }
}

inline Inside() {
  readersInside++;
  assert(!writerInside);
  readersInside--
}

inline LeaveEntry(fenced) {
  StoreEntry(false, fenced);
  if
  :: drainSleeper -> WakeDrainingWriter()
  :: else -> skip
  fi
}

/* A reader that found a writer: spins until it has gone, or parks. */
inline WaitForWriter(woken) {
  if
  :: !writer -> skip
  :: else ->
     woken = false;  /* reads the parking word */
     atomic { Drained() -> sleepers = true };
     if
     :: !writer -> skip
     :: else -> atomic { woken -> skip }
     fi
  fi
}

/* Enters through the state word if no writer holds the lock; leaves again. */
inline CountedHold(woken) {
  atomic { Drained() -> counted++; free = !writer };
  if
  :: free ->
     atomic { Drained() -> if :: bias == 0 -> bias = nextBias :: true -> skip fi };
     Inside()
  :: else -> skip
  fi;
  atomic { Drained() -> counted--; free = drainSleeper };
  if
  :: free -> WakeDrainingWriter()
  :: else -> skip
  fi;
  WaitForWriter(woken)
}

proctype ReaderWithSlot() {
  bool free;
  byte seen;
  do
  :: seen = bias;
     if
     :: seen != 0 ->
        StoreEntry(true, FENCED(seen));
        if
        :: bias == seen && !writer ->  /* a writer turns new readers away at once */
           Inside();
#ifndef FALLBACK
           if
           :: FENCED(seen) ->  /* writes have been rare for long enough */
              atomic { Drained() -> if :: bias == seen -> bias = NEXT_EPOCH(seen, 1) :: else -> skip fi }
           :: true -> skip
           fi;
#endif
           assert(bias != 0 || writer);  /* what lets a release skip the slot */
           LeaveEntry(FENCED(seen))
        :: else -> LeaveEntry(FENCED(seen)); CountedHold(wokenWithSlot)
        fi
     :: else -> CountedHold(wokenWithSlot)
     fi
  :: break
  od
}

proctype ReaderWithoutSlot() {
  bool free;
  do
  :: CountedHold(wokenWithoutSlot)
  :: break
  od
}

#include "drain_wait.pml"

proctype Writer() {
  bool value;
  byte ended;
  bool wake;
  do
  :: atomic { !writer -> writer = true };
     WaitUntilDrained(counted == 0);
     atomic { ended = bias; bias = 0 };
     if
     :: ended != 0 ->
        nextBias = NEXT_EPOCH(ended, 0);
        if
        :: FENCED(ended) -> skip  /* the exchange is the writer's fence */
        :: else -> HeavyBarrier()
        fi;
        WaitUntilDrained(!entry)
     :: else -> skip
     fi;
     writerInside = true;
     assert(readersInside == 0);
     writerInside = false;
     if
     :: bias = nextBias  /* readers waited for this writer */
     :: true -> skip
     fi;
     atomic { wake = sleepers; sleepers = false; writer = false };
     if
     :: wake -> atomic { wokenWithSlot = true; wokenWithoutSlot = true }
     :: else -> skip
     fi
  :: break
  od
}

init {
  atomic {
    run StoreBuffer();
    run ReaderWithSlot();
    run ReaderWithoutSlot();
    run Writer()
  }
}
