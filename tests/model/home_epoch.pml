/* ReadWriteMutex's home epoch (src/sync/read_write_mutex.h and .cpp), as a
 * model for spin.
 *
 * Three threads share a mutex that starts in the home epoch. The home thread
 * has already taken the mutex home. While it sees the home epoch it holds the
 * mutex, shared or exclusive as it picks, by storing the kind in homeHold_
 * and reading the bias word: still the home epoch, it is inside; otherwise
 * it leaves as from a hold and from then on takes ordinary shared holds,
 * counted in the state word. To leave it stores 0 in homeHold_, reads the
 * state word and, if kDrainSleeper is set, changes the drain word. The
 * other reader, finding the home epoch, takes kWriter, drains as the writer
 * does (and so ends the epoch unless the writer has) and releases kWriter;
 * then, and on every later hold, it counts itself in the state word and
 * enters if no writer holds the lock, else backs out and retries once
 * kWriter is clear. The writer takes kWriter and drains: the counted readers
 * first, then, if the bias word still holds the home epoch, it ends the
 * epoch itself; last, if kHomeReading is set, it waits until homeHold_ is 0
 * and clears the bit. Ending the epoch: exchange the bias word to 0, issue
 * the heavy barrier, wait until homeHold_ is not exclusive and, if it is
 * shared, set kHomeReading. A wait spins until done, or reads the drain
 * word, sets kDrainSleeper, issues the heavy barrier, looks once more and
 * parks until the drain word changes (futex semantics); a leaving reader
 * that sees the bit changes the drain word. Each thread may stop between
 * holds.
 *
 * Left out: the home thread's ordinary exclusive holds; the waits for
 * kWriter, which are guards that cannot miss a release (the sleepers
 * handshake is read_write_mutex.pml's); and the later epochs, and the slot
 * holds they bring, also read_write_mutex.pml's: once the home epoch has
 * ended, the bias word stays off. The writer's fast path (a state word of 0
 * and the bias off) is its slow path with nothing to wait for, so only the
 * slow path is modelled.
 *
 * Memory: the home thread's stores to homeHold_ pass through a store buffer
 * of two places (x86's total store order): its later loads of the bias word
 * and the state word may read memory before those stores reach it. Its
 * read-modify-writes (a counted hold, changing the drain word) drain the
 * buffer first; its barrier between storing homeHold_ and loading is a
 * compiler barrier only. The heavy barrier drains the buffer (what the
 * process-wide barrier guarantees for every running thread; the home epoch
 * exists only where it is active). The other two threads write the words
 * modelled here only with read-modify-writes, sequentially consistent.
 *
 * Checked: a thread holding the lock exclusively is alone inside, and a
 * reader is never inside with a writer (assertions); and no wake-up of the
 * draining writer is lost (threads may stop between holds, so a lost
 * wake-up leaves it asleep for good: an invalid end state). The drain word
 * is modelled by a flag, set when the word changes after the writer read
 * it. */

#define HOME_EPOCH 1 /* the bias word's value in the home epoch */
#define SHARED 1     /* homeHold_: kHomeShared, kHomeExclusive */
#define EXCLUSIVE 2

byte homeHold;
chan buffer = [2] of { byte };
#define DRAINED (len(buffer) == 0) /* the home thread's stores reached memory */
byte bias = HOME_EPOCH;
byte counted;      /* readers counted in the state word */
bool writer;       /* kWriter */
bool drainSleeper; /* kDrainSleeper */
bool drainWoken;   /* the drain word changed since the writer read it */
bool homeReading;  /* kHomeReading */
byte readersInside;
byte writersInside;

proctype StoreBuffer() {
  byte value;
end:
  do
  :: atomic { buffer?value -> homeHold = value }
  od
}

inline HeavyBarrier() {
  atomic {
    do
    :: buffer?value -> homeHold = value
    :: empty(buffer) -> break
    od
  }
}

/* ordered: what the caller's read-modify-write waits for, DRAINED for the
 * home thread's, true for the others'. The wake-up reaches the writer only
 * if it parks after reading the drain word's old value, and is lost
 * otherwise. */
inline WakeDrainingWriter(ordered) {
  atomic { ordered -> drainWoken = true }
}

inline ReaderInside() {
  readersInside++;
  assert(writersInside == 0);
  readersInside--
}

inline WriterInside() {
  writersInside++;
  assert(writersInside == 1 && readersInside == 0);
  writersInside--
}

/* Enters through the state word once no writer holds the lock; leaves
 * again. ordered as for WakeDrainingWriter. */
inline CountedHold(ordered) {
  do
  :: atomic { ordered -> counted++; free = !writer };
     if
     :: free -> ReaderInside()
     :: else -> skip
     fi;
     atomic { ordered -> counted--; wake = drainSleeper };
     if
     :: wake -> WakeDrainingWriter(ordered)
     :: else -> skip
     fi;
     if
     :: free -> break
     :: else -> atomic { !writer -> skip }
     fi
  od
}

inline LeaveHome() {
  buffer!0;
  if
  :: drainSleeper -> WakeDrainingWriter(DRAINED)
  :: else -> skip
  fi
}

proctype Home() {
  byte kind;
  bool free;
  bool wake;
  do
  :: bias == HOME_EPOCH ->  /* LockRead's or LockWrite's look at the bias word */
     if
     :: kind = SHARED
     :: kind = EXCLUSIVE
     fi;
     buffer!kind;
     if
     :: bias == HOME_EPOCH ->  /* still the home epoch: inside */
        if
        :: kind == SHARED -> ReaderInside()
        :: else -> WriterInside()
        fi;
        LeaveHome()
     :: else -> LeaveHome(); break  /* the epoch has ended: back out */
     fi
  :: bias != HOME_EPOCH -> break
  :: goto stopped
  od;
  do
  :: CountedHold(DRAINED)
  :: break
  od;
stopped:
  skip
}

#include "drain_wait.pml"

inline EndHomeEpoch() {
  HeavyBarrier();
  WaitUntilDrained(homeHold != EXCLUSIVE);
  if
  :: homeHold == SHARED -> homeReading = true
  :: else -> skip
  fi
}

/* Called with kWriter set by the caller. */
inline WaitForReadersToLeave() {
  WaitUntilDrained(counted == 0);
  atomic { ended = bias; bias = 0 };
  if
  :: ended == HOME_EPOCH -> EndHomeEpoch()
  :: else -> skip
  fi
}

proctype Reader() {
  byte value;
  byte ended;
  bool free;
  bool wake;
  do
  :: if
     :: bias == HOME_EPOCH ->
        atomic { !writer -> writer = true };
        WaitForReadersToLeave();
        writer = false
     :: else -> skip
     fi;
     CountedHold(true)
  :: break
  od
}

proctype Writer() {
  byte value;
  byte ended;
  do
  :: atomic { !writer -> writer = true };
     WaitForReadersToLeave();
     if
     :: homeReading ->
        WaitUntilDrained(homeHold == 0);
        homeReading = false
     :: else -> skip
     fi;
     WriterInside();
     writer = false
  :: break
  od
}

init {
  atomic {
    run StoreBuffer();
    run Home();
    run Reader();
    run Writer()
  }
}
